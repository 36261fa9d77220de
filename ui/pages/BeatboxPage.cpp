/*
 * Sets up the beatbox settings and the six slots, and binds the settings to the processor's
 * parameters. The constructor routes each slot's callbacks to the page's own, then buildSliders
 * and buildSwitches configure the controls before attaching them. After that the attachments carry
 * values both ways, and tick only has to refresh the scope and the slots. resized works in a fixed
 * 1280 x 596 area whatever the page's size, and the panel in paint repeats the settings row's
 * rectangle, so the two must change together.
 */
#include "ui/pages/BeatboxPage.h"
#include "engine/TalvikProcessor.h"

BeatboxPage::BeatboxPage (TalvikProcessor& processor) : beatboxScope (processor)
{
    for (int i = 0; i < 6; ++i)
    {
        beatSlots[(size_t) i] = std::make_unique<BeatSlot> (processor, i);
        // The lambdas look up the page's callback when they are called, so the owner may set
        // onSlotChanged and findDialogs after construction. Until then a change goes nowhere and
        // findDialogs gives null.
        beatSlots[(size_t) i]->onChanged = [this] { if (onSlotChanged) onSlotChanged(); };
        beatSlots[(size_t) i]->findDialogs = [this] { return findDialogs ? findDialogs() : nullptr; };
        addAndMakeVisible (*beatSlots[(size_t) i]);
    }
    addAndMakeVisible (beatboxScope);
    buildSliders (processor.parameters);
    buildSwitches (processor.parameters);
}

// The attachments are declared after the controls and so are destroyed first, while the controls
// they listen to still exist.
BeatboxPage::~BeatboxPage() = default;

void BeatboxPage::buildSliders (juce::AudioProcessorValueTreeState& state)
{
    for (auto* label : { &beatboxSensitivityLabel, &beatboxHoldLabel, &beatboxChannelLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::muted);
        setOwnLabelFont (*label, makeFont (12.0f, true));
        addAndMakeVisible (*label);
    }
    beatboxSensitivitySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    beatboxSensitivitySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 20);
    beatboxSensitivitySlider.setTextValueSuffix (" dB");
    beatboxSensitivitySlider.setTooltip ("Niveau minimum pour qu'un son compte comme un coup (plus bas = plus sensible)");
    beatboxHoldSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    beatboxHoldSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 62, 20);
    beatboxHoldSlider.setTextValueSuffix (" ms");
    beatboxHoldSlider.setTooltip ("Ignore le 2e eclat d'un son en deux temps (k-tch). "
                                  "A baisser pour des roulements tres rapides.");
    beatboxChannelSlider.setSliderStyle (juce::Slider::IncDecButtons);
    beatboxChannelSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 22);
    beatboxChannelSlider.setTooltip ("Canal MIDI des notes de batterie (10 = batterie General MIDI)");
    for (auto* slider : { &beatboxSensitivitySlider, &beatboxHoldSlider, &beatboxChannelSlider })
        addAndMakeVisible (*slider);
    // The attachment gives the slider its range and current value from the parameter, which is why
    // no range is set above. Each ID has to name a parameter in the tree.
    beatboxSensitivityAttachment = std::make_unique<SliderAttachment> (state, "bbSens", beatboxSensitivitySlider);
    beatboxHoldAttachment = std::make_unique<SliderAttachment> (state, "bbHold", beatboxHoldSlider);
    beatboxChannelAttachment = std::make_unique<SliderAttachment> (state, "bbCh", beatboxChannelSlider);
}

void BeatboxPage::buildSwitches (juce::AudioProcessorValueTreeState& state)
{
    // The attachment follows the toggle state, so a click has to flip it; a plain button would
    // never change the parameter.
    beatboxMicButton.setClickingTogglesState (true);
    beatboxMicButton.setTooltip ("Allume / coupe l'entree micro du plugin");
    midiToDawButton.setClickingTogglesState (true);
    midiToDawButton.setTooltip ("Envoie aussi les coups en notes MIDI vers le DAW "
                                "(eteint : Lumvo joue ses propres sons, exporte en WAV)");
    addAndMakeVisible (beatboxMicButton);
    addAndMakeVisible (midiToDawButton);
    beatboxMicAttachment = std::make_unique<ButtonAttachment> (state, "micOn", beatboxMicButton);
    midiToDawAttachment = std::make_unique<ButtonAttachment> (state, "bbMidiOut", midiToDawButton);

    // The items must be in place before the attachment is made, because it selects one by its
    // position among them. Their order therefore has to follow the parameter's values. IDs start
    // at 1, as JUCE keeps 0 for "nothing selected".
    drumSourceBox.addItemList ({ "Boite a rythme integree", "Plugin VST (batterie)" }, 1);
    drumSourceBox.setTooltip ("Qui joue les coups : la boite a rythme de Lumvo ou le plugin VST charge sur la page Melodie");
    addAndMakeVisible (drumSourceBox);
    drumSourceAttachment = std::make_unique<ComboBoxAttachment> (state, "source", drumSourceBox);
}

void BeatboxPage::tick()
{
    beatboxScope.refresh();
    for (auto& slot : beatSlots)
        slot->refresh();
}

void BeatboxPage::paint (juce::Graphics& g)
{
    drawPanel (g, { 10.0f, 10.0f, 1280.0f, 64.0f });
}

void BeatboxPage::resized()
{
    const auto area = juce::Rectangle<int> (10, 10, 1280, 596);

    auto row = area.withHeight (64).reduced (12, 10);
    // The scope is cut off first to keep the row's full 44 pixels of height; the controls are then
    // narrowed to 26.
    beatboxScope.setBounds (row.removeFromRight (200));
    row.removeFromRight (12);
    // The controls and their gaps take 1024 of the 1044 pixels left here. removeFromLeft gives no
    // more than what remains, so widening them by more than 20 in all would shrink the last
    // button.
    row = row.withSizeKeepingCentre (row.getWidth(), 26);
    beatboxSensitivityLabel.setBounds (row.removeFromLeft (84));
    beatboxSensitivitySlider.setBounds (row.removeFromLeft (170)); row.removeFromLeft (12);
    beatboxHoldLabel.setBounds (row.removeFromLeft (88));
    beatboxHoldSlider.setBounds (row.removeFromLeft (135));        row.removeFromLeft (12);
    beatboxChannelLabel.setBounds (row.removeFromLeft (80));
    beatboxChannelSlider.setBounds (row.removeFromLeft (90));      row.removeFromLeft (12);
    beatboxMicButton.setBounds (row.removeFromLeft (64));          row.removeFromLeft (12);
    drumSourceBox.setBounds (row.removeFromLeft (175));            row.removeFromLeft (10);
    midiToDawButton.setBounds (row.removeFromLeft (80));

    const int slotTop = area.getY() + 64 + 8;
    // 266 is the limit for two rows with their gap. Here 524 pixels are available, so the limit
    // applies: 266 - 8 = 258, or 129 for each row.
    const int slotAreaHeight = juce::jmin (area.getBottom() - slotTop, 266) - 8;
    const int slotWidth = (area.getWidth() - 16) / 3, slotHeight = slotAreaHeight / 2;
    // Three columns, two rows: slot 4 is in column 1, row 1, at x = 10 + 429 = 439 and y = 82 +
    // 137 = 219.
    for (int i = 0; i < 6; ++i)
        beatSlots[(size_t) i]->setBounds (area.getX() + (slotWidth + 8) * (i % 3),
                                          slotTop + (slotHeight + 8) * (i / 3), slotWidth, slotHeight);
}
