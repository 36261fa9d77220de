#pragma once

#include <juce_core/juce_core.h>

/**
    The captions and messages that name the operating system's own tools: the MIDI port
    (how a virtual port is made, which tool connects it, where a DAW takes it in), the
    instrument menu's note on the synths it cannot load, and the instrument file chooser.
    Each build carries its own system's texts; nothing chooses at run time.
*/
namespace PlatformTexts
{
#if JUCE_WINDOWS
    inline constexpr const char* createVirtualPortItem = "Creer automatiquement (Windows MIDI Services)";
    inline constexpr const char* noPortFoundItem = "(aucun port MIDI trouve - installe loopMIDI si besoin)";
    inline constexpr const char* virtualPortFailedMessage =
        "La creation automatique a echoue. Verifie que Windows MIDI Services est active sur ce PC "
        "(outil de verification de Microsoft), ou installe loopMIDI et choisis son port dans ce menu.";
    inline constexpr const char* portInDawHint =
        ". Active ce port en entree MIDI de ton DAW (FL : Options > MIDI Settings ; Ableton : Preferences > "
        "Link, Tempo & MIDI, Track ON) pour l'utiliser comme un clavier externe.";
    inline constexpr const char* midiButtonTooltip =
        "Fait apparaitre Lumvo Studio comme un clavier MIDI externe dans ton DAW "
        "(FL : Options > MIDI Settings ; Ableton : Preferences > Link, Tempo & MIDI)";
    inline constexpr const char* unloadableSynthsItem =
        "Les synthes natifs FL (ex. Transistor Bass) ne peuvent pas etre charges ici.";
    inline constexpr const char* pluginFilePatterns = "*.vst3;*.dll";
    inline constexpr bool pluginBundlesAreFolders = false;
#else
    inline constexpr const char* createVirtualPortItem = "Creer automatiquement (port virtuel ALSA)";
    inline constexpr const char* noPortFoundItem = "(aucun port MIDI trouve - charge snd-virmidi si besoin)";
    inline constexpr const char* virtualPortFailedMessage =
        "La creation automatique a echoue. Verifie que le sequenceur MIDI ALSA est actif sur ce PC "
        "(module snd-seq, /dev/snd/seq), ou charge un port virtuel (module snd-virmidi) et choisis son port dans ce menu.";
    inline constexpr const char* portInDawHint =
        ". Relie ce port a l'entree MIDI de ton DAW (Ardour : Window > MIDI Connections, ou l'entree d'une piste MIDI ; "
        "sinon aconnect ou qjackctl, onglet ALSA) pour l'utiliser comme un clavier externe.";
    inline constexpr const char* midiButtonTooltip =
        "Fait apparaitre Lumvo Studio comme un clavier MIDI externe dans ton DAW "
        "(Ardour : Window > MIDI Connections ; sinon aconnect ou qjackctl)";
    // The framework here hosts VST3 and VST2 only; LV2 is the format most Linux synths come in.
    inline constexpr const char* unloadableSynthsItem =
        "Les synthes LV2 (ex. ACE Reasonable Synth d'Ardour) ne peuvent pas etre charges ici.";
    inline constexpr const char* pluginFilePatterns = "*.vst3;*.so";
    inline constexpr bool pluginBundlesAreFolders = true; // a .vst3 here is a folder
#endif

    /** Where the instrument file chooser opens. */
    juce::File pluginChooserFolder();
}
