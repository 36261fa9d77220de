// The manual of the INFO page, as built into the program and as kept for each system: its
// sections and sub-headings in order, the lines it must say word for word, its plain form
// (ASCII, items and continuations, lines of about 100 characters), the lines that differ
// between the Linux and the Windows text, and its end reachable in the text box.

#include "tests/unit/EditorFixture.h"
#include "tests/unit/SystemTexts.h"
#include "ui/look/ManualText.h"

#include <algorithm>

namespace
{
    using Lines = std::vector<juce::String>;

    // A trailing newline yields one more, empty, line at the end, and fromLines also takes "\r\n"
    // as a single break, so a carriage return never shows in the lines.
    Lines linesOf (const juce::String& text)
    {
        Lines lines;
        for (const auto& line : juce::StringArray::fromLines (text))
            lines.push_back (line);
        return lines;
    }

    juce::String systemManual (const char* name)
    {
        // Reads the source tree's copy, not the built-in one, so both systems' texts can be tested
        // on either system. A file that can't be read comes back as an empty string.
        return juce::File (LUMVO_SOURCE_DIR).getChildFile ("ui/look/resources").getChildFile (name).loadFileAsString();
    }

    /** The 14 sections in order; the third is the system's own. */
    Lines sectionHeadings (const juce::String& dawSection)
    {
        return { "LUMVO STUDIO - MANUEL", "INSTALLATION DANS FL STUDIO", dawSection, "DANS TOUS LES CAS",
                 "EN-TETE (EN HAUT)", "PAGE MELODIE", "PAGE BEATBOX", "BARRE D'OUTILS (SOUS LES REGLAGES)",
                 "TIMELINE (APRES UN REC)", "SAUVEGARDE", "LIMITES ACTUELLES (VERSION BETA)",
                 "CURRENT LIMITATIONS (BETA VERSION)", "LICENCES", "ASTUCES" };
    }

    // Both systems share this list. It is compared as a whole, so a sub-heading that is missing,
    // repeated, reworded or moved fails the test.
    const Lines subHeadings { "Entree micro", "Note envoyee", "Son", "Reglages",
                              "Les 6 cases de sons (BOUM, KA, TS, TSSS, CLAP, PSHH)",
                              "Melodie (mini piano roll)", "Beatbox (editeur facon Channel Rack + Piano roll)",
                              "Les deux timelines" };

    /** Lines the manual holds as they stand, each a line of its own. */
    const Lines quotedLines {
        "- MELODIE / BEATBOX : choisit le mode. Le mode suit la page affichee.",
        "- INFO : ce manuel.",
        "- METRO : metronome. Avec SYNC, il suit le tempo et la lecture du DAW.",
        "- SAUVER : enregistre le .mid de la prise ou tu veux.",
        "- TRANSPO : decale de -12 a +12 demi-tons, avant le rangement dans la gamme.",
        "- SENSIBILITE : niveau a partir duquel un son de bouche compte comme un coup (-24 dB par defaut).",
        "- NOTE : la note MIDI ecrite dans le .mid (36 = kick, 38 = snare, 42 = charley ferme...).",
        "- APPRENDRE : clique puis fais ton son 5 fois. Lumvo apprend a reconnaitre TON son pour cette case.",
        "  Sans apprentissage : les sons graves vont sur BOUM, les medium sur KA, les aigus sur TS.",
        "- Chaque nouveau coup d'une meme categorie coupe le precedent (un charley ouvert coupe le ferme).",
        "- Suggerer une boucle : cherche un motif qui se repete (1, 2, 4 ou 8 mesures) et le selectionne.",
        "  Il faut avoir chante sur le metronome un motif repete au moins 2 fois.",
        "- SYNC : tempo du projet (DAW). Eteint : tempo manuel avec les boutons - et + .",
        "- Ctrl+Z / Ctrl+Y ou bouton ANNULER : annuler / retablir (clique d'abord dans la timeline).",
        "- Ctrl+Z : annuler. Ctrl+Y ou Ctrl+Maj+Z : retablir. Bouton ANNULER : pareil que Ctrl+Z.",
        "- Ctrl+molette : zoom autour de la souris.",
        "- La timeline s'arrete une mesure apres la derniere note." };

    /** Words each part quotes inside its own lines. */
    const Lines quotedWords { "\"Le .mid apparaitra ici\"", "\"Chromatique\"", "\"Voix en direct\"", "\"Afficher le synthe\"",
                              "\"raccourcis.xml\"", "\"dou dou\"", "\"da da\"", "\"dum dum dum\"", "\"tch\"" };

    // One system's text with what is particular to it: the heading of its third section, and the
    // words that must or must not occur in it.
    struct SystemManual
    {
        const char* name;
        juce::String text;
        juce::String dawSection;
        // Searched as case-sensitive substrings of the whole text, so a single word here covers
        // every line, headings included.
        Lines mustSay, mustNotSay;
    };

    std::vector<SystemManual> bothManuals()
    {
        // The lone backslash in the Linux list bars Windows-style paths, as "~/" in the Windows
        // list bars home-directory paths.
        return {
            { "linux", systemManual ("manual-linux.txt"), "INSTALLATION DANS ARDOUR (Linux, Ardour 7 ou plus)",
              { "~/.vst3", "~/.config/Lumvo Studio", "~/Documents/Lumvo Studio", "snd-virmidi", "ALSA",
                "/usr/share/common-licenses/GPL-3", "Window > MIDI Connections" },
              { "Windows", "loopMIDI", "AppData", "Ableton Live (Windows)", "\\" } },
            { "windows", systemManual ("manual-windows.txt"), "INSTALLATION DANS ABLETON LIVE (Windows, Live 11 ou plus)",
              { "- Windows uniquement (VST3 et programme autonome), pas encore de version Mac.",
                "- Windows only (VST3 and standalone), no Mac version yet.", "(loopMIDI)", "AppData\\Roaming" },
              { "Linux", "Ardour", "~/", "ALSA" } } };
    }

    bool isHeadingLine (const juce::String& line, const Lines& headings)
    {
        // Compares whole lines, so an item that merely mentions a heading's words is not taken for
        // a heading.
        return std::find (headings.begin(), headings.end(), line) != headings.end()
            || std::find (subHeadings.begin(), subHeadings.end(), line) != subHeadings.end();
    }
}

TEST (Manual, TheProgramShowsItsSystemsText)
{
    EXPECT_EQ (getManualText(), systemManual (SystemTexts::manualFile));
    // Two empty strings would also be equal; the minimum length rules out that a missing text
    // passes.
    EXPECT_GT (getManualText().length(), 11000);
}

TEST (Manual, EachSystemsTextHasTheSectionsSubHeadingsAndQuotedLinesInOrder)
{
    for (const auto& manual : bothManuals())
    {
        SCOPED_TRACE (manual.name);
        // An ASSERT leaves the whole test, so an unreadable first manual also keeps the second
        // from being checked.
        ASSERT_TRUE (manual.text.isNotEmpty());
        const auto lines = linesOf (manual.text);
        const auto headings = sectionHeadings (manual.dawSection);

        // Sections: each heading on its own line, after one empty line, in order.
        ASSERT_GE (lines.size(), 2u);
        EXPECT_EQ (lines[0], "LUMVO STUDIO - MANUEL");
        // A fixed 16 signs, not tied to the title's 21 characters.
        EXPECT_EQ (lines[1], juce::String::repeatedString ("=", 16));
        Lines found;
        for (size_t i = 0; i < lines.size(); ++i)
            if (std::find (headings.begin(), headings.end(), lines[i]) != headings.end())
            {
                found.push_back (lines[i]);
                // The title is at index 0 and has no line before it; i - 1 would wrap around
                // there.
                if (i > 0)
                {
                    EXPECT_TRUE (lines[i - 1].isEmpty()) << lines[i];
                }
            }
        // Comparing the full list catches a missing, repeated or misplaced section in one go.
        EXPECT_EQ (found, headings);

        // Empty lines only between sections.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].isEmpty())
            {
                // Two empty lines in a row fail here, because the second is no heading. The loop
                // stops one short, so the empty line after the final newline is exempt. i + 2 is
                // the 1-based number of the line that should be a heading.
                EXPECT_TRUE (std::find (headings.begin(), headings.end(), lines[i + 1]) != headings.end()) << "line " << i + 2;
            }

        // Sub-headings in order.
        Lines subs;
        for (const auto& line : lines)
            if (std::find (subHeadings.begin(), subHeadings.end(), line) != subHeadings.end())
                subs.push_back (line);
        EXPECT_EQ (subs, subHeadings);

        // The quoted lines, whole, and in the order of the sections that hold them.
        size_t last = 0;
        for (const auto& quoted : quotedLines)
        {
            const auto at = std::find (lines.begin(), lines.end(), quoted);
            EXPECT_NE (at, lines.end()) << quoted;
            // Without this skip, the end position would become the new lower bound and every later
            // quote would fail too.
            if (at == lines.end())
                continue;
            EXPECT_GE ((size_t) (at - lines.begin()), last) << quoted;
            // Moves even after a failure, so one misplaced line does not spoil the rest: at
            // positions 10, 40, 30, 35 only the 30 is reported.
            last = (size_t) (at - lines.begin());
        }
        for (const auto& words : quotedWords)
            EXPECT_TRUE (manual.text.contains (words)) << words;

        for (const auto& words : manual.mustSay)
            EXPECT_TRUE (manual.text.contains (words)) << words;
        for (const auto& words : manual.mustNotSay)
            EXPECT_FALSE (manual.text.contains (words)) << words;
    }
}

TEST (Manual, EachSystemsTextIsPlainAsciiInItemsOfAboutAHundredCharacters)
{
    for (const auto& manual : bothManuals())
    {
        SCOPED_TRACE (manual.name);
        const auto lines = linesOf (manual.text);
        const auto headings = sectionHeadings (manual.dawSection);
        EXPECT_TRUE (manual.text.endsWithChar ('\n'));
        // Checked on the raw text, since splitting into lines drops the carriage returns.
        EXPECT_FALSE (manual.text.containsChar ('\r'));
        EXPECT_FALSE (manual.text.containsChar ('\t'));

        bool inIntroduction = true;
        int introductionLines = 0;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& line = lines[i];
            // c is a whole Unicode character, so an accented letter fails: "é" is 233, beyond the
            // last allowed value, 126.
            for (auto c : line)
                EXPECT_TRUE (c >= 32 && c < 127) << "line " << i + 1 << ": " << line;
            EXPECT_LE (line.length(), 101) << "line " << i + 1 << ": " << line;
            EXPECT_FALSE (line.endsWithChar (' ')) << "line " << i + 1;

            if (i < 2 || line.isEmpty() || isHeadingLine (line, headings))
            {
                // The introduction runs from below the underline to the first empty line. Once
                // false, the flag stays false.
                inIntroduction = inIntroduction && ! line.isEmpty();
                continue;
            }
            if (inIntroduction)
            {
                ++introductionLines;
                continue;
            }
            // A bare "- " would get through here, but the trailing-space check above fails it.
            const bool item = line.startsWith ("- ") && line[2] != ' ';
            // Exactly two spaces of indent: deeper indents and nested "  - " items match neither
            // form and fail.
            const bool continuation = line.startsWith ("  ") && line[2] != ' ' && line[2] != '-';
            EXPECT_TRUE (item || continuation) << "line " << i + 1 << ": " << line;
            if (continuation)
            {
                // A continuation needs an item or another continuation above it. i is at least 2
                // here, so i - 1 is valid.
                EXPECT_FALSE (lines[i - 1].isEmpty() || isHeadingLine (lines[i - 1], headings)) << "line " << i + 1;
            }
        }
        EXPECT_EQ (introductionLines, 3);
    }
}

TEST (Manual, TheTwoTextsDifferOnlyInTheLinesThatNameTheSystem)
{
    const auto linuxLines = linesOf (systemManual ("manual-linux.txt"));
    const auto windows = linesOf (systemManual ("manual-windows.txt"));
    int shared = 0;
    // Looks for each Windows line anywhere in the Linux text, whatever its position. Lines found
    // only in the Linux text are not counted.
    for (const auto& line : windows)
        shared += std::find (linuxLines.begin(), linuxLines.end(), line) != linuxLines.end() ? 1 : 0;
    // Up to 22 Windows lines may differ: of 150 lines, at least 128 must be shared. The cast keeps
    // the subtraction signed.
    EXPECT_GE (shared, (int) windows.size() - 22) << "of " << windows.size();
}

// TEST_F names the suite after its fixture class, so this empty subclass gives the page test its
// own name.
class ManualOnThePage : public EditorFixture {};

TEST_F (ManualOnThePage, ScrollsDownToTheLastSection)
{
    open();
    editor->setPage (2);
    auto& text = editor->infoPage.manualText;
    EXPECT_EQ (text.getText(), getManualText());
    EXPECT_TRUE (text.isReadOnly());
    EXPECT_FALSE (text.isCaretVisible());
    // If the text fitted its box, the last section would be visible from the start and the
    // scrolling would prove nothing.
    ASSERT_GT (text.getTextHeight(), text.getHeight()) << "the manual is longer than its box";

    // Takes the last occurrence, so an earlier mention of the word would not be mistaken for the
    // closing section.
    const int lastSection = text.getText().lastIndexOf ("ASTUCES");
    ASSERT_GT (lastSection, 0);
    const auto visible = [&text] (int index)
    {
        // Measures seven characters, the length of "ASTUCES". They must lie wholly inside the box;
        // a half-cut line counts as hidden.
        return text.getLocalBounds().contains (text.getTextBounds ({ index, index + 7 }).getBounds());
    };
    EXPECT_FALSE (visible (lastSection)) << "at first the box shows the beginning";

    // The caret is not drawn but still has a position, and moving it scrolls the box to keep it in
    // view.
    text.moveCaretToEnd();
    EXPECT_TRUE (visible (lastSection)) << "scrolled down, the box shows the last section";
    // Of this phrase near the end, only the first seven characters, "choisis", are measured.
    EXPECT_TRUE (visible (text.getText().lastIndexOf ("choisis la gamme.")));
}
