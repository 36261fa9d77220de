/*
 * Builds the melody page, ties its controls to the processor's parameters and lays everything out
 * in fixed pixels. The constructor runs three build steps that add the controls and bind those
 * mirroring a parameter by its ID; from then on the attachments carry values both ways. Actions
 * that aren't parameters leave through the std::function callbacks, which may be unset, while
 * showInstrument and tick bring outside state in. The rectangles in paint and resized repeat the
 * same numbers and must change together.
 */
#include "ui/pages/MelodyPage.h"
#include "engine/TalvikProcessor.h"
#include "engine/synth/SynthPresets.h"

#include <cmath>

namespace
{
    // Entry i configures knobs[i], so this table and that array need the same length. A
    // parameterID has to exist in processor.parameters, or the knob stays unbound.
    struct KnobSpec { const char* parameterID; const char* caption; };
    constexpr KnobSpec knobSpecs[12] = {
        { "octave", "OCTAVE" },   { "transpose", "TRANSPO" }, { "glide", "GLIDE" },
        { "stability", "STABILITE" }, { "hold", "TENUE" },    { "attack", "ATTAQUE" },
        { "release", "RELACHE" }, { "cutoff", "FILTRE" },     { "reso", "RESONANCE" },
        { "dry", "RETOUR VOIX" }, { "volume", "VOLUME" },     { "midiCh", "CANAL MIDI" } };
    // Positions in knobSpecs, counted from 0. Moving an entry without updating these would hide
    // the wrong knobs or give the transpose tooltip to another one.
    constexpr int stabilityKnob = 3, holdKnob = 4, transposeKnob = 1;
}

MelodyPage::MelodyPage (TalvikProcessor& p)
    : scopeView (p), noteView (p), instrumentMenu (p), processor (p)
{
    addAndMakeVisible (scopeView);
    addAndMakeVisible (noteView);
    buildInputPanel();
    buildSoundRow();
    buildKnobsAndToggles();
}

// Members are destroyed in reverse order of declaration, so the attachments, declared after the
// controls, let go of them while they still exist.
MelodyPage::~MelodyPage() = default;

void MelodyPage::buildInputPanel()
{
    auto& state = processor.parameters;
    gateSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gateSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 20);
    gateSlider.setTextValueSuffix (" dB");
    gateLabel.setColour (juce::Label::textColourId, Palette::muted);
    addAndMakeVisible (gateSlider);
    addAndMakeVisible (gateLabel);
    gateAttachment = std::make_unique<SliderAttachment> (state, "gate", gateSlider);
    autoCalibrationButton.setTooltip ("2 s de silence (bruit du micro), puis chante 8 s (quelques notes tenues et une "
                                      "phrase) : Lumvo regle la SENSIBILITE");
    autoCalibrationButton.onClick = [this] { if (onToggleCalibration) onToggleCalibration(); };
    addAndMakeVisible (autoCalibrationButton);
    micButton.setClickingTogglesState (true);
    micButton.setTooltip ("Allume / coupe l'entree micro du plugin (coupe = aucune note detectee, aucun retour de voix)");
    addAndMakeVisible (micButton);
    micAttachment = std::make_unique<ButtonAttachment> (state, "micOn", micButton);
}

void MelodyPage::buildSoundRow()
{
    auto& state = processor.parameters;
    // The items go in before the attachments are made: a ComboBoxAttachment sets the selection at
    // once and works it out from the number of items, so an empty box would show nothing.
    sourceBox.addItemList ({ "Synthe integre", "Plugin VST" }, 1);
    presetBox.addItemList (getPresetNames(), 1);
    addAndMakeVisible (sourceBox);
    addAndMakeVisible (presetBox);
    sourceAttachment = std::make_unique<ComboBoxAttachment> (state, "source", sourceBox);
    presetAttachment = std::make_unique<ComboBoxAttachment> (state, "preset", presetBox);
    loadPluginButton.onClick = [this] { instrumentMenu.show (loadPluginButton); };
    showPluginButton.setClickingTogglesState (true);
    // The toggle state has already flipped when onClick runs, and the callback takes no argument,
    // so the new state is to be read from the button itself.
    showPluginButton.onClick = [this] { if (onShowInstrumentChanged) onShowInstrumentChanged(); };
    removePluginButton.setTooltip ("Retirer le plugin");
    removePluginButton.onClick = [this] { if (onRemoveInstrument) onRemoveInstrument(); };
    setOwnLabelFont (pluginLabel, makeFont (14.0f, true));
    pluginLabel.setColour (juce::Label::textColourId, Palette::accent);
    for (auto* c : std::initializer_list<juce::Component*> { &loadPluginButton, &showPluginButton, &removePluginButton, &pluginLabel })
        addAndMakeVisible (*c);
}

void MelodyPage::buildKnobsAndToggles()
{
    for (size_t i = 0; i < knobs.size(); ++i)
        makeKnob (knobs[i], knobSpecs[i].parameterID, knobSpecs[i].caption);
    knobs[transposeKnob].slider.setTooltip ("Decale ce que tu chantes de N demi-tons AVANT le calage sur la gamme : "
                                            "regle la gamme du morceau et chante dans ta tessiture");

    auto& state = processor.parameters;
    addAndMakeVisible (dynamicVelocityToggle);
    addAndMakeVisible (dryToggle);
    addAndMakeVisible (soundToggle);
    dynamicVelocityAttachment = std::make_unique<ButtonAttachment> (state, "dynVel", dynamicVelocityToggle);
    dryAttachment = std::make_unique<ButtonAttachment> (state, "dryOn", dryToggle);
    soundAttachment = std::make_unique<ButtonAttachment> (state, "soundOn", soundToggle);
    dryToggle.setTooltip ("Coupe-circuit net : s'entendre chanter avec le delai de traitement peut deconcentrer. "
                          "Le niveau du bouton RETOUR VOIX est garde meme quand c'est coupe.");
    soundToggle.setTooltip ("Decoche : Lumvo ne sort plus aucun son (synthe et voix), seulement le MIDI. "
                            "Le metronome reste audible.");
}

void MelodyPage::makeKnob (Knob& knob, const juce::String& parameterID, const juce::String& captionText)
{
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
    knob.caption.setText (captionText, juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setColour (juce::Label::textColourId, Palette::muted);
    setOwnLabelFont (knob.caption, makeFont (11.0f, true));
    addAndMakeVisible (knob.slider);
    addAndMakeVisible (knob.caption);
    // The old attachment goes first: with the assignment alone, the new one would be built, and
    // would set the slider, while the old one still listened to it.
    knob.attachment.reset();
    knob.attachment = std::make_unique<SliderAttachment> (processor.parameters, parameterID, knob.slider);
}

void MelodyPage::showInstrument (const juce::String& label, bool loaded)
{
    pluginLabel.setText (label, juce::dontSendNotification);
    showPluginButton.setEnabled (loaded);
    removePluginButton.setEnabled (loaded);
}

void MelodyPage::tick()
{
    scopeView.refresh();
    noteView.refresh();
}

void MelodyPage::paint (juce::Graphics& g)
{
    drawPanel (g, { 10.0f, 10.0f, 600.0f, 150.0f });
    drawPanel (g, { 10.0f, 168.0f, 1280.0f, 64.0f });
    drawPanel (g, { 10.0f, 240.0f, 1280.0f, 108.0f });
    g.setFont (makeFont (12.0f, true));
    g.setColour (Palette::muted);
    g.drawText ("ENTREE MICRO", juce::Rectangle<int> (24, 16, 200, 16), juce::Justification::centredLeft, true);
    g.setColour (Palette::alert);
    g.drawText ("Sur une piste mixer dediee au micro, jamais sur le Master !",
                juce::Rectangle<int> (140, 16, 440, 16), juce::Justification::centredLeft, true);
}

// Works from a fixed 1280 x 596 area instead of getLocalBounds(), as paint does with its
// constants. The note dial gets what the input panel and the gap leave: 1280 - 600 - 8 = 672
// pixels.
void MelodyPage::resized()
{
    auto area = juce::Rectangle<int> (10, 10, 1280, 596);

    auto top = area.removeFromTop (150);
    layoutInputPanel (top.removeFromLeft (600).reduced (12, 10));
    top.removeFromLeft (8);
    noteView.setBounds (top);

    area.removeFromTop (8);
    layoutSoundRow (area.removeFromTop (64).reduced (12, 16));
    area.removeFromTop (8);
    layoutKnobRow (area.removeFromTop (108).reduced (8, 6));
}

// The first 16 pixels stay free for the title that paint draws. Of the 576 pixels of the control
// line, fixed parts and gaps take 346, which leaves 230 for the gate slider; the scope gets the
// remaining 84 in height.
void MelodyPage::layoutInputPanel (juce::Rectangle<int> input)
{
    input.removeFromTop (16);
    auto controls = input.removeFromBottom (24);
    micButton.setBounds (controls.removeFromRight (72));               controls.removeFromRight (6);
    autoCalibrationButton.setBounds (controls.removeFromRight (120));  controls.removeFromRight (8);
    gateLabel.setBounds (controls.removeFromLeft (140));
    gateSlider.setBounds (controls);
    input.removeFromBottom (6);
    scopeView.setBounds (input);
}

// Cuts from both ends, so the label, placed last, absorbs any change in the other widths; it now
// gets 514 of 1256 pixels.
void MelodyPage::layoutSoundRow (juce::Rectangle<int> sound)
{
    sourceBox.setBounds (sound.removeFromLeft (150));          sound.removeFromLeft (8);
    presetBox.setBounds (sound.removeFromLeft (160));          sound.removeFromLeft (12);
    loadPluginButton.setBounds (sound.removeFromLeft (210));   sound.removeFromLeft (8);
    removePluginButton.setBounds (sound.removeFromRight (32)); sound.removeFromRight (6);
    showPluginButton.setBounds (sound.removeFromRight (150));
    sound.removeFromRight (6);
    pluginLabel.setBounds (sound);
}

void MelodyPage::layoutKnobRow (juce::Rectangle<int> knobRow)
{
    auto ticks = knobRow.removeFromRight (150);
    const int third = ticks.getHeight() / 3;
    for (auto* toggle : { &dynamicVelocityToggle, &dryToggle, &soundToggle })
        toggle->setBounds (ticks.removeFromTop (third).withSizeKeepingCentre (150, 24));

    // Ten columns serve twelve knobs because two are hidden: (1264 - 150) / 10 gives 111 pixels
    // each, and the 4 left over stay empty before the tick boxes. Showing a hidden knob again
    // needs a larger divisor.
    const int knobWidth = knobRow.getWidth() / 10;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        if ((int) i == stabilityKnob || (int) i == holdKnob)
        {
            // `stability` and `hold` stay bound and automatable but have no control on screen.
            knob.slider.setVisible (false);
            knob.caption.setVisible (false);
            // No column is cut for a hidden knob, so the next one moves up and leaves no hole.
            continue;
        }
        auto column = knobRow.removeFromLeft (knobWidth);
        knob.caption.setBounds (column.removeFromTop (16));
        knob.slider.setBounds (column);
    }
}
