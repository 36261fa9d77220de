// The framework's own texts that the user meets (the standalone program's menu, the file
// dialogs, the audio settings) read in French once the window is open.

#include "tests/unit/EditorFixture.h"
#include "ui/look/FrenchTexts.h"

class FrameworkTexts : public EditorFixture {};

TEST_F (FrameworkTexts, TheFrameworksMenuAndDialogTextsAreFrenchOnceTheWindowIsOpen)
{
    open();   // the window puts the mapping in place

    struct Case { const char* english; const char* french; };
    const Case cases[] = {
        { "Audio/MIDI Settings...", "Reglages audio et MIDI..." },
        { "Save current state...", "Enregistrer l'etat actuel..." },
        { "Load a saved state...", "Charger un etat enregistre..." },
        { "Reset to default state", "Revenir a l'etat par defaut" },
        { "Cancel", "Annuler" },
        { "New Folder", "Nouveau dossier" },
        { "Save", "Enregistrer" },
        { "Open", "Ouvrir" },
        { "There's already a file called: FLNM", "Il existe deja un fichier nomme : FLNM" },
        { "Sample rate:", "Frequence d'echantillonnage :" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TRANS (c.english), c.french);

    // What the framework's own file browser shows on its button, in both modes.
    juce::FileBrowserComponent save (saveDialogFlags, folder, nullptr, nullptr);
    juce::FileBrowserComponent load (openDialogFlags, folder, nullptr, nullptr);
    EXPECT_EQ (save.getActionVerb(), "Enregistrer");
    EXPECT_EQ (load.getActionVerb(), "Ouvrir");
}

TEST_F (FrameworkTexts, EveryTranslationIsPlainAsciiAndKeepsTheFrameworksPlaceholders)
{
    const juce::LocalisedStrings mapping (FrenchTexts::mappingText(), false);
    const auto& pairs = mapping.getMappings();
    EXPECT_GE (pairs.size(), 60);
    for (const auto& english : pairs.getAllKeys())
    {
        SCOPED_TRACE (english.toStdString());
        const auto french = pairs[english];
        EXPECT_TRUE (french.isNotEmpty());
        for (auto c : french)
            EXPECT_LT ((int) c, 128);
        EXPECT_EQ (english.contains ("FLNM"), french.contains ("FLNM"));
    }
}
