/*
 * Holds the user manual as one string, built on the first call and returned by reference to later
 * callers without a copy.
 */
#include "ManualText.h"

const juce::String& getManualText()
{
    // The compiler joins the adjacent literals into one, so a line of the manual ends at its \n
    // and not at the closing quote. Keep the text to plain ASCII: juce::String does not expect
    // other characters from a bare char pointer.
    static const juce::String text (
        "LUMVO STUDIO - MANUEL\n"
        "================\n"
        "Lumvo Studio transforme ta voix en MIDI.\n"
        "Chante une melodie (page MELODIE) ou fais du beatbox (page BEATBOX) : Lumvo joue le son tout de suite,\n"
        "puis enregistre un fichier .mid (ou .wav) a glisser dans ton DAW (FL Studio, Ableton Live...).\n"
        "\n"
        "INSTALLATION DANS FL STUDIO\n"
        "- Mets Lumvo Studio en effet sur une piste mixer dediee dont l'entree est le micro,\n"
        "  jamais sur le Master : il y analyserait toute la musique au lieu de ta voix.\n"
        "\n"
        "DANS TOUS LES CAS\n"
        "- Un casque est preferable : le son des enceintes reviendrait dans le micro.\n"
        "- Sans DAW : lance le programme Lumvo Studio et choisis le micro dans Options -> Audio.\n"
        "\n"
        "EN-TETE (EN HAUT)\n"
        "- MELODIE / BEATBOX : choisit le mode. Le mode suit la page affichee.\n"
        "- INFO : ce manuel.\n"
        "- METRO : metronome. Avec SYNC, il suit le tempo et la lecture du DAW.\n"
        "- SAUVER : enregistre le .mid de la prise ou tu veux.\n");
    return text;
}
