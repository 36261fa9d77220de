/*
 * Expected user-visible strings for the tests, chosen at compile time by JUCE_WINDOWS. Both
 * branches declare the same names, so a test compares against SystemTexts without its own platform
 * check, and a text added to one branch needs a twin in the other. The header includes nothing
 * itself, so JUCE_WINDOWS must be defined before it is read. An undefined macro counts as 0 in #if
 * and selects the ALSA texts.
 */
#pragma once

// The texts that name the operating system's own tools, as this build must show them. Written
// out here rather than taken from the program's constants, so that a build carrying the other
// system's texts (a constant or a manual file chosen wrongly) fails.
namespace SystemTexts
{
#if JUCE_WINDOWS
    inline constexpr const char* createPortItem = "Creer automatiquement (Windows MIDI Services)";
    inline constexpr const char* noPortItem = "(aucun port MIDI trouve - installe loopMIDI si besoin)";
    inline constexpr const char* portFailedMessage =
        "La creation automatique a echoue. Verifie que Windows MIDI Services est active sur ce PC "
        "(outil de verification de Microsoft), ou installe loopMIDI et choisis son port dans ce menu.";
    // Starts with a full stop and a space because it continues a sentence; the text placed before
    // it must not end with its own stop.
    inline constexpr const char* portInDawHint =
        ". Active ce port en entree MIDI de ton DAW (FL : Options > MIDI Settings ; Ableton : Preferences > "
        "Link, Tempo & MIDI, Track ON) pour l'utiliser comme un clavier externe.";
    inline constexpr const char* midiButtonTooltip =
        "Fait apparaitre Lumvo Studio comme un clavier MIDI externe dans ton DAW "
        "(FL : Options > MIDI Settings ; Ableton : Preferences > Link, Tempo & MIDI)";
    inline constexpr const char* unloadableSynthsItem =
        "Les synthes natifs FL (ex. Transistor Bass) ne peuvent pas etre charges ici.";
    // Wildcards separated by semicolons, as JUCE file filters expect. The VST3 pattern is shared
    // by both branches and the second one follows the system's library extension.
    inline constexpr const char* pluginFilePatterns = "*.vst3;*.dll";
    inline constexpr const char* manualFile = "manual-windows.txt";
#else
    inline constexpr const char* createPortItem = "Creer automatiquement (port virtuel ALSA)";
    inline constexpr const char* noPortItem = "(aucun port MIDI trouve - charge snd-virmidi si besoin)";
    inline constexpr const char* portFailedMessage =
        "La creation automatique a echoue. Verifie que le sequenceur MIDI ALSA est actif sur ce PC "
        "(module snd-seq, /dev/snd/seq), ou charge un port virtuel (module snd-virmidi) et choisis son port dans ce menu.";
    inline constexpr const char* portInDawHint =
        ". Relie ce port a l'entree MIDI de ton DAW (Ardour : Window > MIDI Connections, ou l'entree d'une piste MIDI ; "
        "sinon aconnect ou qjackctl, onglet ALSA) pour l'utiliser comme un clavier externe.";
    inline constexpr const char* midiButtonTooltip =
        "Fait apparaitre Lumvo Studio comme un clavier MIDI externe dans ton DAW "
        "(Ardour : Window > MIDI Connections ; sinon aconnect ou qjackctl)";
    inline constexpr const char* unloadableSynthsItem =
        "Les synthes LV2 (ex. ACE Reasonable Synth d'Ardour) ne peuvent pas etre charges ici.";
    inline constexpr const char* pluginFilePatterns = "*.vst3;*.so";
    inline constexpr const char* manualFile = "manual-linux.txt";
#endif
}
