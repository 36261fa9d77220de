/*
 * Binds one slot's controls to the processor and mirrors the processor's state back into them.
 * Note, sound and keep rule travel through parameter attachments, while the name, sample, preview
 * and learning go through direct calls and shared values. refresh polls the hit count, learning
 * state, status and name, and asks for a repaint when the flash or the outline needs one. The
 * constructor's order matters: controls are filled before they are attached, and the note and keep
 * callbacks are set after.
 */
#include "ui/widgets/BeatSlot.h"
#include "ui/widgets/NoteView.h"
#include "engine/ParameterLayout.h"
#include "engine/TalvikProcessor.h"

namespace
{
    constexpr int sampleSoundIndex = 8; // "Sample (WAV)", the last kit sound
    constexpr int examplesPerLesson = 5;

    // Parameter ids count slots from 1, so slot 0 with the prefix "bbNote" gives "bbNote1".
    juce::String parameterId (const char* prefix, int slot) { return prefix + juce::String (slot + 1); }

    // Takes at most what is left and lowers it by that amount: asked for 130 with 30 left, it
    // returns 30 and leaves 0. A panel that is too small therefore gets narrower or empty cells,
    // never negative ones.
    int cut (int& left, int size)
    {
        const int taken = juce::jmin (size, left);
        left -= taken;
        return taken;
    }
}

BeatSlot::BeatSlot (TalvikProcessor& processorToShow, int slot)
    : slotIndex (slot), processor (processorToShow)
{
    nameLabel.setText (processor.slotNames[slotIndex], juce::dontSendNotification);
    nameLabel.setFont (makeFont (16.0f, true));
    nameLabel.setColour (juce::Label::textColourId, Palette::text);
    // A single click does nothing and a double click opens the editor. The last false means that
    // losing the focus keeps the typed text instead of discarding it.
    nameLabel.setEditable (false, true, false);
    nameLabel.setTooltip ("Double-clic pour renommer (ex. le son que tu fais : boum, ka, ts...)");
    nameLabel.onTextChange = [this] { nameEdited(); };
    addAndMakeVisible (nameLabel);

    noteCaption.setText ("NOTE", juce::dontSendNotification);
    noteCaption.setFont (makeFont (11.0f, true));
    noteCaption.setColour (juce::Label::textColourId, Palette::muted);
    addAndMakeVisible (noteCaption);

    noteSlider.setSliderStyle (juce::Slider::IncDecButtons);
    noteSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    noteSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 22);
    noteSlider.setTooltip ("Note MIDI envoyee (36 kick, 38 snare, 42 charley ferme... standard General MIDI)");
    noteAttachment = std::make_unique<SliderAttachment> (processor.parameters, parameterId ("bbNote", slotIndex), noteSlider);
    // Set after the attachment has put the parameter's value into the slider, so that first value
    // does not reach noteChanged. The drum name is therefore filled in by hand below.
    noteSlider.onValueChange = [this] { noteChanged(); };
    addAndMakeVisible (noteSlider);

    gmNameLabel.setFont (makeFont (12.0f, false));
    gmNameLabel.setColour (juce::Label::textColourId, Palette::muted);
    gmNameLabel.setText (getGmDrumName ((int) noteSlider.getValue()), juce::dontSendNotification);
    addAndMakeVisible (gmNameLabel);

    // The items must exist before the attachment is made, because it picks the selected one from
    // the parameter's value and the number of items. Ids start at 1 since a ComboBox uses 0 for no
    // selection. The order of the names matters too: buildStatus recognises the sample entry by
    // its index.
    soundBox.addItemList (getKitSoundNames(), 1);
    soundBox.setTooltip ("Son joue par la boite a rythme integree (si le son passe par un plugin VST, "
                         "c'est lui qui joue la note)");
    soundAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, parameterId ("bbSound", slotIndex), soundBox);
    addAndMakeVisible (soundBox);

    wavButton.setTooltip ("Charger un sample (WAV, AIFF, FLAC) pour cet emplacement");
    wavButton.onClick = [this] { chooseSample(); };
    addAndMakeVisible (wavButton);

    keepBox.addItemList ({ "Garder tout", "Garder 1/2", "1/2 decale", "Garder 1/3", "Garder 1/4", "Aucun" }, 1);
    keepBox.setTooltip ("Apres l'enregistrement : quels coups de ce son garder dans le .mid "
                        "(les autres restent grises dans la timeline)");
    keepAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, parameterId ("bbKeep", slotIndex), keepBox);
    // Read once the attachment has restored the saved rule, so that restoring it does not count as
    // a change in keepRuleChanged.
    lastKeepIndex = keepBox.getSelectedItemIndex();
    keepBox.onChange = [this] { keepRuleChanged(); };
    addAndMakeVisible (keepBox);

    testButton.setTooltip ("Ecouter le son de cet emplacement");
    testButton.onClick = [this] { previewSound(); };
    addAndMakeVisible (testButton);

    learnButton.setTooltip ("Clique, puis fais ton son 5 fois au micro : Lumvo apprend a le reconnaitre");
    learnButton.onClick = [this] { toggleLearn(); };
    addAndMakeVisible (learnButton);

    clearButton.setTooltip ("Oublier les exemples appris pour cet emplacement");
    clearButton.onClick = [this] { forgetExamples(); };
    addAndMakeVisible (clearButton);

    statusLabel.setFont (makeFont (12.0f, false));
    statusLabel.setColour (juce::Label::textColourId, Palette::muted);
    statusLabel.setMinimumHorizontalScale (0.6f); // a long line narrows before it is cut; the tooltip has it whole
    addAndMakeVisible (statusLabel);

    // Hits counted before the panel existed do not flash.
    lastHitCount = processor.hitCounts[(size_t) slotIndex].load();
}

BeatSlot::~BeatSlot() = default;

//==============================================================================
void BeatSlot::resized()
{
    // The three rows and their gaps take 26 + 8 + 24 + 8 + 24 = 90 pixels, so with the 8 pixel
    // margins the panel needs a height of 106 to show them in full.
    auto area = getLocalBounds().reduced (10, 8);
    const auto row = [&area] (int height)
    {
        int left = area.getHeight();
        return area.removeFromTop (cut (left, height));
    };
    // Cuts a cell off the left of the row and gives it to the component; a null component just
    // leaves a gap. The last control of each row takes whatever width remains.
    const auto place = [] (juce::Rectangle<int>& r, juce::Component* c, int width)
    {
        int left = r.getWidth();
        const auto cell = r.removeFromLeft (cut (left, width));
        if (c != nullptr)
            c->setBounds (cell);
    };

    auto names = row (26);
    place (names, &nameLabel, 130);
    place (names, &noteCaption, 38);
    place (names, &noteSlider, 110);
    place (names, nullptr, 6);
    gmNameLabel.setBounds (names);
    row (8);

    auto sounds = row (24);
    place (sounds, &soundBox, 170);
    place (sounds, nullptr, 6);
    place (sounds, &wavButton, 58);
    place (sounds, nullptr, 6);
    place (sounds, &testButton, 50);
    place (sounds, nullptr, 6);
    keepBox.setBounds (sounds);
    row (8);

    auto learning = row (24);
    place (learning, &learnButton, 170);
    place (learning, nullptr, 6);
    place (learning, &clearButton, 70);
    place (learning, nullptr, 8);
    statusLabel.setBounds (learning);
}

void BeatSlot::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    drawPanel (g, r);

    if (flashLevel > visibleFlash)
    {
        g.setColour (Palette::accent.withAlpha (flashLevel * 0.35f));
        g.fillRoundedRectangle (r.reduced (1.0f), 8.0f);
    }

    if (processor.learnSlot.load() == slotIndex)
    {
        g.setColour (Palette::alert);
        g.drawRoundedRectangle (r.reduced (1.5f), 8.0f, 2.0f);
    }
}

//==============================================================================
void BeatSlot::refresh()
{
    // Only a difference in the count matters, so several hits between two refreshes give one
    // flash. Without a new hit the level shrinks by flashDecay each time and stays above
    // visibleFlash for 17 refreshes (0.8 to the 17th is about 0.0225).
    const int hits = processor.hitCounts[(size_t) slotIndex].load();
    if (hits == lastHitCount)
        flashLevel *= flashDecay;
    else
    {
        lastHitCount = hits;
        flashLevel = 1.0f;
    }

    const bool listening = processor.learnSlot.load() == slotIndex;
    const juce::String learnText = listening ? "J'ECOUTE... (" + juce::String (processor.learnRemaining.load()) + ")"
                                             : juce::String ("APPRENDRE");
    if (learnButton.getButtonText() != learnText)
        learnButton.setButtonText (learnText);
    learnButton.setToggleState (listening, juce::dontSendNotification);

    const auto status = buildStatus();
    if (statusLabel.getText() != status)
    {
        statusLabel.setText (status, juce::dontSendNotification);
        statusLabel.setTooltip (status);
    }

    // The name can change in the processor without this label, so it is copied back here, but not
    // during an edit, which would wipe out what is being typed. No notification is sent, so the
    // copy does not come back through nameEdited.
    if (! nameLabel.isBeingEdited() && nameLabel.getText() != processor.slotNames[slotIndex])
        nameLabel.setText (processor.slotNames[slotIndex], juce::dontSendNotification);

    // Once more after listening ends, so the outline goes even when no hit follows.
    if (flashLevel > visibleFlash || listening || wasListening)
        repaint();
    wasListening = listening;
}

juce::String BeatSlot::learnedText (int examples)
{
    // Zero examples get their own wording, and the plural s starts at two: "1 exemple appris", "2
    // exemples appris".
    if (examples < 1)
        return "pas appris";
    return juce::String (examples) + " exemple" + (examples > 1 ? "s" : "") + " appris";
}

juce::String BeatSlot::takeText (int kept, int events)
{
    return " | prise : " + juce::String (kept) + "/" + juce::String (events) + " gardes";
}

juce::String BeatSlot::buildStatus() const
{
    // The parts are joined in a fixed order and the last two are optional, for example "5 exemples
    // appris | prise : 12/16 gardes | aucun sample". The take part needs at least one event for
    // the slot, and the sample part needs the sample sound to be selected.
    auto status = learnedText (processor.hitExamples.getCount (slotIndex));

    // One pass over the take: a status line refreshed six times a tick must not walk the
    // take once per event, or a long beat take would stall the window.
    const auto count = processor.slotHitCount (slotIndex);
    if (count.events > 0)
        status << takeText (count.kept, count.events);

    if (soundBox.getSelectedItemIndex() == sampleSoundIndex)
        status << " | " << samplePart();
    return status;
}

juce::String BeatSlot::samplePart() const
{
    const auto name = processor.getSlotSampleName (slotIndex);
    if (name.isEmpty())
        return "aucun sample";
    // A project's sample not found at open: the slot plays its built-in sound until it is back.
    if (processor.isSlotSampleMissing (slotIndex))
        return name + " introuvable (son integre)";
    return name;
}

//==============================================================================
void BeatSlot::nameEdited()
{
    // A typed " boum " is passed on as "BOUM". The label is not rewritten here; the next refresh
    // replaces its text if the processor's name differs.
    processor.setSlotName (slotIndex, nameLabel.getText().trim().toUpperCase());
}

void BeatSlot::noteChanged()
{
    gmNameLabel.setText (getGmDrumName ((int) noteSlider.getValue()), juce::dontSendNotification);
}

void BeatSlot::chooseSample()
{
    // The owner may not have set findDialogs, or it may return null; in both cases the click does
    // nothing.
    auto* dialogs = findDialogs ? findDialogs() : nullptr;
    if (dialogs == nullptr)
        return;

    // The callback may run after this component has been deleted, so it holds a SafePointer, which
    // turns null then, rather than a bare this.
    juce::Component::SafePointer<BeatSlot> self (this);
    dialogs->chooseFile (EditorDialogs::Chooser::sample, "Choisir un sample", {}, "*.wav;*.aif;*.aiff;*.flac",
                         openDialogFlags, [self] (const juce::File& chosen)
                         {
                             if (self != nullptr)
                                 self->sampleChosen (chosen);
                         });
}

void BeatSlot::sampleChosen (const juce::File& file)
{
    if (file == juce::File())
        return; // cancelled

    juce::String reason;
    // Success needs no message, since the status line reads the sample's name from the processor
    // on refresh. On failure the processor may fill in a reason, which goes on a second line of
    // the warning.
    if (processor.loadSlotSample (slotIndex, file, reason))
        return;

    // The file's own name, whatever the separator of its path.
    juce::String message = file.getFileName() + " n'a pas pu etre lu.";
    if (reason.isNotEmpty())
        message << "\n" << reason;
    if (auto* dialogs = findDialogs ? findDialogs() : nullptr)
        dialogs->showMessage (EditorDialogs::Icon::warning, "Sample illisible", message);
}

void BeatSlot::previewSound()
{
    // Only stores the slot's index as a request. A second request made before the first is picked
    // up replaces it.
    processor.previewSlot.exchange (slotIndex);
}

void BeatSlot::toggleLearn()
{
    // The count is in place before the slot is chosen, and the slot is released before the
    // count goes, so the audio thread never sees this slot with a stale count.
    if (processor.learnSlot.load() == slotIndex)
    {
        // -1 equals no slot's index, so no panel shows itself as listening.
        processor.learnSlot.exchange (-1);
        processor.learnRemaining.exchange (0);
    }
    else
    {
        processor.learnRemaining.exchange (examplesPerLesson);
        // There is one learnSlot for all slots, so starting here takes the lesson over from
        // another slot, whose button goes back to APPRENDRE at its next refresh.
        processor.learnSlot.exchange (slotIndex);
    }
}

void BeatSlot::forgetExamples()
{
    processor.hitExamples.clearSlot (slotIndex);
}

void BeatSlot::keepRuleChanged()
{
    const int index = keepBox.getSelectedItemIndex();
    // Choosing the same rule again, or a notification that leaves the selection as it was, does
    // not reach onChanged.
    if (index == lastKeepIndex)
        return;
    lastKeepIndex = index;
    if (onChanged)
        onChanged();
}

//==============================================================================
juce::String getGmDrumName (int note)
{
    // Variants of a drum share one name: 35 and 36 are both "Kick", and six notes are "Tom". A
    // note without a case, such as 52, falls through to formatNoteName.
    switch (note)
    {
        case 35: case 36: return "Kick";
        case 37: return "Rim";
        case 38: case 40: return "Snare";
        case 39: return "Clap";
        case 41: case 43: case 45: case 47: case 48: case 50: return "Tom";
        case 42: return "Charley ferme";
        case 44: return "Charley pedale";
        case 46: return "Charley ouvert";
        case 49: case 57: return "Crash";
        case 51: case 59: return "Ride";
        case 54: return "Tambourin";
        case 56: return "Cloche";
        default: return formatNoteName (note);
    }
}
