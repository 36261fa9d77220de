/*
 * Builds the window's top strip and passes its page, record, export and save clicks to callbacks
 * that the owner fills. Tonic, scale and metronome bypass the owner, as attachments bind them to
 * the processor's parameters. The MIDI button opens midiPortMenu, which also keeps that button's
 * lit state and needs its own attach before it can open. A tab click only asks for a page; the
 * tabs light up when showPage is called.
 */
#include "ui/pages/EditorHeader.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"
#include "platform/PlatformTexts.h"

// midiPortMenu keeps a reference to virtualMidiButton, so the button has to stay declared before
// it: built earlier, destroyed later.
EditorHeader::EditorHeader (TalvikProcessor& processor) : midiPortMenu (processor, virtualMidiButton)
{
    // Clicks between the controls fall through to the window, as if this layer were not there.
    setInterceptsMouseClicks (false, true);
    buildTabs();
    buildScaleChoice (processor.parameters);
    buildButtons (processor);
}

EditorHeader::~EditorHeader() = default;

void EditorHeader::buildTabs()
{
    for (auto* tab : { &melodyTab, &beatboxTab, &infoTab })
    {
        // A click must not light a tab by itself, or the tab could show a page that the owner has
        // not switched to.
        tab->setClickingTogglesState (false);
        addAndMakeVisible (*tab);
    }
    melodyTab.onClick = [this] { if (onPageRequested) onPageRequested (0); };
    beatboxTab.onClick = [this] { if (onPageRequested) onPageRequested (1); };
    infoTab.onClick = [this] { if (onPageRequested) onPageRequested (2); };
}

void EditorHeader::buildScaleChoice (juce::AudioProcessorValueTreeState& state)
{
    for (auto* label : { &tonicLabel, &scaleLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::muted);
        addAndMakeVisible (*label);
    }
    // The boxes are filled before their attachments are made, and the order of the names has to
    // follow the values of "root" and "mode", since the attachments go by position.
    tonicBox.addItemList (getNoteNames(), 1);
    scaleBox.addItemList (getScaleNames(), 1);
    addAndMakeVisible (tonicBox);
    addAndMakeVisible (scaleBox);
    tonicAttachment = std::make_unique<ComboBoxAttachment> (state, "root", tonicBox);
    scaleAttachment = std::make_unique<ComboBoxAttachment> (state, "mode", scaleBox);
    tonicBox.setTooltip ("Tonique (fondamentale) de ton morceau : chaque note chantee est calee sur la gamme choisie");
    scaleBox.setTooltip ("Gamme du morceau. Chromatique = aucune correction (toutes les notes)");
}

void EditorHeader::buildButtons (TalvikProcessor& processor)
{
    metroButton.setClickingTogglesState (true);
    metroButton.setTooltip ("Metronome (clic audible, jamais enregistre dans le .mid)");
    addAndMakeVisible (metroButton);
    metroAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "metro", metroButton);

    virtualMidiButton.onClick = [this] { midiPortMenu.show(); };
    virtualMidiButton.setTooltip (PlatformTexts::midiButtonTooltip);
    // The port belongs to the processor and may already be open when this strip is built, so the
    // button starts from the real state.
    virtualMidiButton.setToggleState (processor.hasMidiOutput(), juce::dontSendNotification);
    addAndMakeVisible (virtualMidiButton);

    recordButton.onClick = [this] { if (onRecord) onRecord(); };
    recordButton.setTooltip ("Enregistre la voix brute et analyse toute la prise d'un coup a l'arret "
                             "(plus precis qu'en direct)");
    addAndMakeVisible (recordButton);
    saveButton.setTooltip ("Enregistrer le .mid sous...");
    saveButton.onClick = [this] { if (onSave) onSave(); };
    addAndMakeVisible (saveButton);

    addAndMakeVisible (dragZone);
    // A take's file may already exist at this point; it can then be dragged at once, without a new
    // recording.
    if (processor.takeMidiFile.existsAsFile())
        dragZone.setFile (processor.takeMidiFile);

    exportWavButton.setTooltip ("Exporte la prise en audio WAV (beat avec tes sons, ou melodie jouee par le synthe / "
                                "le VST charge), selection si surlignee, a glisser dans ton DAW");
    exportWavButton.onClick = [this] { if (onExportWav) onExportWav(); };
    addAndMakeVisible (exportWavButton);
}

void EditorHeader::showPage (int page)
{
    // Without notification, because a notifying toggle would run the tab's onClick and request the
    // page again.
    melodyTab.setToggleState (page == 0, juce::dontSendNotification);
    beatboxTab.setToggleState (page == 1, juce::dontSendNotification);
    infoTab.setToggleState (page == 2, juce::dontSendNotification);
    if (page == 0 || page == 1)
        for (auto* c : std::initializer_list<juce::Component*> { &tonicLabel, &tonicBox, &scaleLabel, &scaleBox })
            c->setVisible (page == 0);
}

void EditorHeader::resized()
{
    // jmax keeps the width from going negative while the component has no size yet. The first 170
    // pixels stay free, so the tabs start at x = 180.
    auto strip = juce::Rectangle<int> (10, 12, juce::jmax (0, getWidth() - 20), 32);
    strip.removeFromLeft (170);
    melodyTab.setBounds (strip.removeFromLeft (90));   strip.removeFromLeft (4);
    beatboxTab.setBounds (strip.removeFromLeft (90));  strip.removeFromLeft (4);
    infoTab.setBounds (strip.removeFromLeft (54));     strip.removeFromLeft (12);
    tonicLabel.setBounds (strip.removeFromLeft (56));
    tonicBox.setBounds (strip.removeFromLeft (58));    strip.removeFromLeft (8);
    scaleLabel.setBounds (strip.removeFromLeft (48));
    scaleBox.setBounds (strip.removeFromLeft (112));

    // A second copy of the strip, filled from the right, so the outermost control comes first. In
    // a 1300 window the left group ends at x = 716 and this one starts at 788. Neither rectangle
    // knows of the other: below a width of 1228 the groups would overlap.
    auto right = juce::Rectangle<int> (10, 12, juce::jmax (0, getWidth() - 20), 32);
    dragZone.setBounds (right.removeFromRight (120));       right.removeFromRight (6);
    saveButton.setBounds (right.removeFromRight (62));      right.removeFromRight (4);
    exportWavButton.setBounds (right.removeFromRight (82)); right.removeFromRight (4);
    recordButton.setBounds (right.removeFromRight (76));    right.removeFromRight (6);
    metroButton.setBounds (right.removeFromRight (56));     right.removeFromRight (6);
    virtualMidiButton.setBounds (right.removeFromRight (80));
}
