/*
 * Wires the toolbar's controls in two ways. Those that hold a setting are attached to a processor
 * parameter, so the parameter owns the state and the host can change it; the others call a
 * callback the owner may fill in after construction. The build steps run once, in the constructor,
 * and each creates its attachment after the control is set up. Afterwards showEngine adapts the
 * bar to the page, and tick copies the playing state and SYNC onto the buttons and the tempo.
 */
#include "ui/pages/TakeToolbarStrip.h"
#include "ui/look/Palette.h"
#include "engine/TalvikProcessor.h"

#include <cmath>

TakeToolbarStrip::TakeToolbarStrip (TalvikProcessor& processor)
{
    // Clicks between the controls fall through to the window, as if this layer were not there.
    setInterceptsMouseClicks (false, true);
    // The three build steps touch different controls, so their order decides little more than the
    // order of the child components. Each needs the parameters to exist already: an attachment
    // looks its parameter up by ID when it is created.
    buildQuantizeAndTakeList (processor.parameters);
    buildTakeButtons (processor.parameters);
    buildTempo (processor.parameters);
}

TakeToolbarStrip::~TakeToolbarStrip() = default;

void TakeToolbarStrip::buildQuantizeAndTakeList (juce::AudioProcessorValueTreeState& state)
{
    quantizeLabel.setColour (juce::Label::textColourId, Palette::muted);
    setOwnLabelFont (quantizeLabel, makeFont (12.0f, false));
    quantizeBox.addItemList ({ "Off", "1/4", "1/8", "1/16" }, 1);
    quantizeBox.setTooltip ("Cale les attaques des notes sur la grille rythmique a l'export (.mid complet et selection)");
    addAndMakeVisible (quantizeLabel);
    addAndMakeVisible (quantizeBox);
    // The choices must be in the box before this line: the attachment turns the parameter's value
    // into an item position and selects it at once.
    quantizeAttachment = std::make_unique<ComboBoxAttachment> (state, "quantizeGrid", quantizeBox);
    // Set after the attachment, so the first synchronisation stays silent. Later changes of the
    // parameter by the host do arrive here, as the user's do. The test matters because calling an
    // empty std::function throws.
    quantizeBox.onChange = [this] { if (onQuantizeChanged) onQuantizeChanged(); };
    takeList.setTooltip ("Tes prises de la session (30 dernieres) : refais plusieurs essais et reviens au meilleur. "
                         "Les retouches de chaque prise sont gardees.");
    takeList.setTextWhenNothingSelected ("Aucune prise");
    takeList.onChange = [this] { if (onTakeChosen) onTakeChosen(); };
    addAndMakeVisible (takeList);
}

void TakeToolbarStrip::buildTakeButtons (juce::AudioProcessorValueTreeState& state)
{
    playButton.setTooltip ("Ecouter la prise telle qu'elle sera exportee, retouches comprises "
                           "(en boucle sur la selection s'il y en a une)");
    // A click leaves the toggle state alone: the lit look comes from tick, so the button shows
    // whether the loop really plays and not merely that it was pressed.
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] { if (onPlay) onPlay(); };
    addAndMakeVisible (playButton);
    exportSelectionButton.onClick = [this] { if (onExportSelection) onExportSelection(); };
    exportSelectionButton.setTooltip ("Grise tant que rien n'est selectionne : glisse sur la regle de la timeline "
                                      "(apres un REC) pour surligner une partie, puis exporte-la seule dans un nouveau .mid");
    // Disabled until the owner enables it, since there is no selection at first; suggestLoopButton
    // starts the same way.
    exportSelectionButton.setEnabled (false);
    addAndMakeVisible (exportSelectionButton);
    suggestLoopButton.setTooltip ("Cherche une phrase qui se repete (1, 2, 4 ou 8 mesures) dans la prise et la surligne");
    suggestLoopButton.setEnabled (false);
    suggestLoopButton.onClick = [this] { if (onSuggestLoop) onSuggestLoop(); };
    addAndMakeVisible (suggestLoopButton);
    tempoFitButton.setClickingTogglesState (true);
    tempoFitButton.setTooltip ("A l'arret de l'enregistrement : detecte le tempo reellement chante et recale la prise "
                               "sur le tempo du projet");
    addAndMakeVisible (tempoFitButton);
    tempoFitAttachment = std::make_unique<ButtonAttachment> (state, "tempoFit", tempoFitButton);

    arpModeButton.setClickingTogglesState (true);
    arpModeButton.setTooltip ("Pour les phrases ou la voix glisse sans se poser (arpeges rapides) : a l'arret de REC, "
                              "une note par demi-tour de la voix. A laisser eteint pour les notes tenues ou avec vibrato.");
    // Added hidden, unlike its neighbours: showEngine makes it visible on the melody page. The
    // attachment works on a hidden button too, so the setting stays in step meanwhile.
    addChildComponent (arpModeButton);
    arpModeAttachment = std::make_unique<ButtonAttachment> (state, "arpMode", arpModeButton);
}

void TakeToolbarStrip::buildTempo (juce::AudioProcessorValueTreeState& state)
{
    syncButton.setClickingTogglesState (true);
    syncButton.setTooltip ("Allume : tempo du projet (metronome cale sur le transport du DAW). "
                           "Eteint : tempo manuel a droite.");
    addAndMakeVisible (syncButton);
    syncAttachment = std::make_unique<ButtonAttachment> (state, "bpmSync", syncButton);
    tempoSlider.setSliderStyle (juce::Slider::IncDecButtons);
    tempoSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 74, 24);
    tempoSlider.setTextValueSuffix (" BPM");
    tempoSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    tempoSlider.setTooltip ("Tempo manuel (metronome, grille, quantize) quand SYNC est eteint");
    addAndMakeVisible (tempoSlider);
    // The attachment installs its own text functions and range on the slider. The text function
    // and the range below replace them, so they must stay after this line or they would be
    // overwritten.
    tempoAttachment = std::make_unique<SliderAttachment> (state, "bpm", tempoSlider);
    // The attachment shows the parameter's own text ("120.0"); the tempo reads as a whole number.
    tempoSlider.textFromValueFunction = [] (double value) { return juce::String ((int) std::round (value)); };
    // The rounding touches the text alone: a tempo of 119.6 reads "120" while the slider and the
    // parameter keep 119.6.
    tempoSlider.setNumDecimalPlacesToDisplay (0);
    // Each click of - and + moves the shown tempo by a whole BPM. The range keeps the
    // parameter's own snap, so typed values and the host's keep their tenths.
    if (auto* bpm = state.getParameter ("bpm"))
    {
        // A copy, which the three functions below capture by value, so they stay valid as long as
        // the slider keeps them. They pass conversions and snapping on to the parameter's range.
        const auto own = bpm->getNormalisableRange();
        juce::NormalisableRange<double> range (
            own.start, own.end,
            [own] (double, double, double proportion) { return (double) own.convertFrom0to1 ((float) proportion); },
            [own] (double, double, double value) { return (double) own.convertTo0to1 ((float) value); },
            [own] (double, double, double value) { return (double) own.snapToLegalValue ((float) value); });
        // With a snap function given, the range does not round to this interval; it serves as the
        // step of the buttons. One click on + takes 120.4 to 121.4, not to 121.
        range.interval = 1.0;
        tempoSlider.setNormalisableRange (range);
    }
}

void TakeToolbarStrip::showEngine (bool melody)
{
    arpModeButton.setVisible (melody);
    // Item 1 is the first choice. Its text differs by page, but its ID and position stay, so the
    // parameter's value keeps its meaning.
    quantizeBox.changeItemText (1, melody ? "Off" : "1/16 (auto)");
    const int selected = quantizeBox.getSelectedId();
    // Renaming an item does not refresh the text shown. The box then finds its text different from
    // the item's and reports 0 instead of 1, hence both cases. Any other choice, such as 3 for
    // "1/8", is left alone. No notification: the page changed, not the setting.
    if (selected == 1 || selected == 0)
        quantizeBox.setText (quantizeBox.getItemText (0), juce::dontSendNotification);
}

void TakeToolbarStrip::tick (bool playing)
{
    playButton.setButtonText (playing ? "STOP" : "LIRE");
    playButton.setToggleState (playing, juce::dontSendNotification);

    // Read from the button, which follows the "bpmSync" parameter, so a change made by the host
    // takes effect here at the next tick.
    const bool tempoEditable = ! syncButton.getToggleState();
    if (tempoSlider.isEnabled() != tempoEditable)
        tempoSlider.setEnabled (tempoEditable);
}

void TakeToolbarStrip::resized()
{
    // The left group takes 1060 pixels with its gaps and the right one 206, so the full layout
    // needs a width of 1266. Below that the tempo and SYNC shrink first, as they share what the
    // left group leaves. The arpeggio button keeps its place while hidden, so nothing shifts
    // between pages.
    auto bar = getLocalBounds();
    quantizeLabel.setBounds (bar.removeFromLeft (76));
    quantizeBox.setBounds (bar.removeFromLeft (104));            bar.removeFromLeft (10);
    exportSelectionButton.setBounds (bar.removeFromLeft (170));  bar.removeFromLeft (8);
    suggestLoopButton.setBounds (bar.removeFromLeft (160));      bar.removeFromLeft (8);
    tempoFitButton.setBounds (bar.removeFromLeft (140));         bar.removeFromLeft (8);
    arpModeButton.setBounds (bar.removeFromLeft (130));          bar.removeFromLeft (8);
    takeList.setBounds (bar.removeFromLeft (170));               bar.removeFromLeft (8);
    playButton.setBounds (bar.removeFromLeft (60));
    tempoSlider.setBounds (bar.removeFromRight (140));           bar.removeFromRight (6);
    syncButton.setBounds (bar.removeFromRight (60));
}
