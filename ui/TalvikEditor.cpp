#include "TalvikEditor.h"
#include "ManualText.h"
#include "engine/synth/SynthPresets.h"
#include "engine/TalvikProcessor.h"
#include "engine/melody/Scales.h"

#include <cmath>

namespace
{
    constexpr int editorWidth = 1300, editorHeight = 672;
    constexpr int pageTop = 56;
    constexpr int importItemId = 1000;

    struct KnobSpec { const char* parameterID; const char* caption; };
    constexpr KnobSpec knobSpecs[12] = {
        { "octave", "OCTAVE" },   { "transpose", "TRANSPO" }, { "glide", "GLIDE" },
        { "stability", "STABILITE" }, { "hold", "TENUE" },    { "attack", "ATTAQUE" },
        { "release", "RELACHE" }, { "cutoff", "FILTRE" },     { "reso", "RESONANCE" },
        { "dry", "RETOUR VOIX" }, { "volume", "VOLUME" },     { "midiCh", "CANAL MIDI" } };
    constexpr int stabilityKnob = 3, holdKnob = 4, transposeKnob = 1;

    // Cuts a part from a strip, never more than what is left of it.
    juce::Rectangle<int> fromLeft (juce::Rectangle<int>& strip, int width) { return strip.removeFromLeft (width); }
    juce::Rectangle<int> fromRight (juce::Rectangle<int>& strip, int width) { return strip.removeFromRight (width); }

    void makeToggling (juce::Button& button) { button.setClickingTogglesState (true); }
}

const char* const TalvikEditor::busyTitle = "Enregistrement en cours";
const char* const TalvikEditor::busyEngineMessage =
    "Arrete d'abord l'enregistrement (STOP) : la prise est analysee dans le mode ou elle a ete chantee.";
const char* const TalvikEditor::busyTakeMessage =
    "Arrete d'abord l'enregistrement (STOP) avant de changer de prise ou d'en importer une.";

//==============================================================================
TalvikEditor::TalvikEditor (TalvikProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      scopeView (p), noteView (p), rollView (p), takeView (p), drumTakeView (p), levelMeter (p),
      beatboxScope (p), instrumentMenu (p), midiPortMenu (p),
      actions (connectEditorActions (p))
{
    dialogs = std::make_unique<WindowDialogs> (*this);
    auto& state = processor.parameters;

    // 1. The look of every child.
    setLookAndFeel (&lookAndFeel);

    // 2. Header tabs.
    for (auto* tab : { &melodyTab, &beatboxTab, &infoTab })
    {
        tab->setClickingTogglesState (false);
        addAndMakeVisible (*tab);
    }
    melodyTab.onClick = [this] { requestPage (0); };
    beatboxTab.onClick = [this] { requestPage (1); };
    infoTab.onClick = [this] { requestPage (2); };

    // 3. Tonic and scale.
    for (auto* label : { &tonicLabel, &scaleLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::muted);
        addAndMakeVisible (*label);
    }
    tonicBox.addItemList (getNoteNames(), 1);
    scaleBox.addItemList (getScaleNames(), 1);
    addAndMakeVisible (tonicBox);
    addAndMakeVisible (scaleBox);
    tonicAttachment = std::make_unique<ComboBoxAttachment> (state, "root", tonicBox);
    scaleAttachment = std::make_unique<ComboBoxAttachment> (state, "mode", scaleBox);
    tonicBox.setTooltip ("Tonique (fondamentale) de ton morceau : chaque note chantee est calee sur la gamme choisie");
    scaleBox.setTooltip ("Gamme du morceau. Chromatique = aucune correction (toutes les notes)");

    // 4. Metronome.
    makeToggling (metroButton);
    metroButton.setTooltip ("Metronome (clic audible, jamais enregistre dans le .mid)");
    addAndMakeVisible (metroButton);
    metroAttachment = std::make_unique<ButtonAttachment> (state, "metro", metroButton);

    // 5. Virtual MIDI port.
    virtualMidiButton.onClick = [this] { midiPortMenu.show (virtualMidiButton); };
    virtualMidiButton.setTooltip ("Fait apparaitre Lumvo Studio comme un clavier MIDI externe dans ton DAW "
                                  "(FL : Options > MIDI Settings ; Ableton : Preferences > Link, Tempo & MIDI)");
    virtualMidiButton.setToggleState (processor.hasMidiOutput(), juce::dontSendNotification);
    addAndMakeVisible (virtualMidiButton);

    // 6. Record and save.
    recordButton.onClick = [this] { toggleRecording(); };
    recordButton.setTooltip ("Enregistre la voix brute et analyse toute la prise d'un coup a l'arret "
                             "(plus precis qu'en direct)");
    addAndMakeVisible (recordButton);
    saveButton.setTooltip ("Enregistrer le .mid sous...");
    saveButton.onClick = [this] { saveMidiAs(); };
    addAndMakeVisible (saveButton);

    // 7. Drag zone.
    addAndMakeVisible (dragZone);
    if (processor.takeMidiFile.existsAsFile())
        dragZone.setFile (processor.takeMidiFile);

    // 8. Pages and timeline area.
    addAndMakeVisible (melodyPage);
    addChildComponent (beatboxPage);
    melodyPage.addAndMakeVisible (scopeView);
    melodyPage.addAndMakeVisible (noteView);
    addAndMakeVisible (rollView);
    addChildComponent (takeView);
    addChildComponent (drumTakeView);
    drumTakeView.onSelectionChanged = [this] { updateExportSelectionButton(); };
    drumTakeView.onEdited = [this] { refreshAfterTakeEdit(); };
    addAndMakeVisible (levelMeter);

    // 9. Quantize and take list.
    quantizeLabel.setColour (juce::Label::textColourId, Palette::muted);
    setOwnLabelFont (quantizeLabel, makeFont (12.0f, false));
    quantizeBox.addItemList ({ "Off", "1/4", "1/8", "1/16" }, 1);
    quantizeBox.setTooltip ("Cale les attaques des notes sur la grille rythmique a l'export (.mid complet et selection)");
    addAndMakeVisible (quantizeLabel);
    addAndMakeVisible (quantizeBox);
    quantizeAttachment = std::make_unique<ComboBoxAttachment> (state, "quantizeGrid", quantizeBox);
    quantizeBox.onChange = [this] { takeView.repaint(); drumTakeView.repaint(); };
    takeList.setTooltip ("Tes prises de la session (30 dernieres) : refais plusieurs essais et reviens au meilleur. "
                         "Les retouches de chaque prise sont gardees.");
    takeList.setTextWhenNothingSelected ("Aucune prise");
    takeList.onChange = [this] { selectTakeFromList(); };
    addAndMakeVisible (takeList);
    refreshTakeList();

    // 10. Toolbar buttons and tempo.
    playButton.setTooltip ("Ecouter la prise telle qu'elle sera exportee, retouches comprises "
                           "(en boucle sur la selection s'il y en a une)");
    playButton.setClickingTogglesState (false);
    playButton.onClick = [this] { togglePlayback(); };
    addAndMakeVisible (playButton);
    exportSelectionButton.onClick = [this] { exportSelectionAs(); };
    exportSelectionButton.setTooltip ("Grise tant que rien n'est selectionne : glisse sur la regle de la timeline "
                                      "(apres un REC) pour surligner une partie, puis exporte-la seule dans un nouveau .mid");
    exportSelectionButton.setEnabled (false);
    addAndMakeVisible (exportSelectionButton);
    takeView.onSelectionChanged = [this] { updateExportSelectionButton(); };
    takeView.onEdited = [this] { refreshAfterTakeEdit(); };
    suggestLoopButton.setTooltip ("Cherche une phrase qui se repete (1, 2, 4 ou 8 mesures) dans la prise et la surligne");
    suggestLoopButton.setEnabled (false);
    suggestLoopButton.onClick = [this] { suggestLoopClicked(); };
    addAndMakeVisible (suggestLoopButton);
    makeToggling (tempoFitButton);
    tempoFitButton.setTooltip ("A l'arret de l'enregistrement : detecte le tempo reellement chante et recale la prise "
                               "sur le tempo du projet");
    addAndMakeVisible (tempoFitButton);
    makeToggling (syncButton);
    syncButton.setTooltip ("Allume : tempo du projet (metronome cale sur le transport du DAW). "
                           "Eteint : tempo manuel a droite.");
    addAndMakeVisible (syncButton);
    tempoFitAttachment = std::make_unique<ButtonAttachment> (state, "tempoFit", tempoFitButton);
    syncAttachment = std::make_unique<ButtonAttachment> (state, "bpmSync", syncButton);
    tempoSlider.setSliderStyle (juce::Slider::IncDecButtons);
    tempoSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 74, 24);
    tempoSlider.setTextValueSuffix (" BPM");
    tempoSlider.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    tempoSlider.setTooltip ("Tempo manuel (metronome, grille, quantize) quand SYNC est eteint");
    addAndMakeVisible (tempoSlider);
    tempoAttachment = std::make_unique<SliderAttachment> (state, "bpm", tempoSlider);
    // The attachment shows the parameter's own text ("120.0"); the tempo reads as a whole number.
    tempoSlider.textFromValueFunction = [] (double value) { return juce::String ((int) std::round (value)); };
    tempoSlider.setNumDecimalPlacesToDisplay (0);

    // 11. Input panel.
    gateSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gateSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 20);
    gateSlider.setTextValueSuffix (" dB");
    gateLabel.setColour (juce::Label::textColourId, Palette::muted);
    melodyPage.addAndMakeVisible (gateSlider);
    melodyPage.addAndMakeVisible (gateLabel);
    gateAttachment = std::make_unique<SliderAttachment> (state, "gate", gateSlider);
    autoCalibrationButton.setTooltip ("2 s de silence (bruit du micro), puis chante 8 s (quelques notes tenues et une "
                                      "phrase) : Lumvo regle la SENSIBILITE");
    autoCalibrationButton.onClick = [this] { if (actions.toggleAutoCalibration) actions.toggleAutoCalibration(); };
    melodyPage.addAndMakeVisible (autoCalibrationButton);
    makeToggling (micButton);
    micButton.setTooltip ("Allume / coupe l'entree micro du plugin (coupe = aucune note detectee, aucun retour de voix)");
    melodyPage.addAndMakeVisible (micButton);
    micAttachment = std::make_unique<ButtonAttachment> (state, "micOn", micButton);

    // 12. Sound row.
    sourceBox.addItemList ({ "Synthe integre", "Plugin VST" }, 1);
    presetBox.addItemList (getPresetNames(), 1);
    melodyPage.addAndMakeVisible (sourceBox);
    melodyPage.addAndMakeVisible (presetBox);
    sourceAttachment = std::make_unique<ComboBoxAttachment> (state, "source", sourceBox);
    presetAttachment = std::make_unique<ComboBoxAttachment> (state, "preset", presetBox);
    loadPluginButton.onClick = [this] { instrumentMenu.show (loadPluginButton); };
    makeToggling (showPluginButton);
    showPluginButton.onClick = [this] { updateHostedEditor(); };
    removePluginButton.setTooltip ("Retirer le plugin");
    removePluginButton.onClick = [] {};
    setOwnLabelFont (pluginLabel, makeFont (14.0f, true));
    pluginLabel.setColour (juce::Label::textColourId, Palette::accent);
    for (auto* c : std::initializer_list<juce::Component*> { &loadPluginButton, &showPluginButton, &removePluginButton, &pluginLabel })
        melodyPage.addAndMakeVisible (*c);

    // 13. Knobs.
    for (size_t i = 0; i < knobs.size(); ++i)
        makeKnob (knobs[i], knobSpecs[i].parameterID, knobSpecs[i].caption);
    knobs[transposeKnob].slider.setTooltip ("Decale ce que tu chantes de N demi-tons AVANT le calage sur la gamme : "
                                            "regle la gamme du morceau et chante dans ta tessiture");

    // 14. Tick boxes.
    melodyPage.addAndMakeVisible (dynamicVelocityToggle);
    melodyPage.addAndMakeVisible (dryToggle);
    melodyPage.addAndMakeVisible (soundToggle);
    dynamicVelocityAttachment = std::make_unique<ButtonAttachment> (state, "dynVel", dynamicVelocityToggle);
    dryAttachment = std::make_unique<ButtonAttachment> (state, "dryOn", dryToggle);
    soundAttachment = std::make_unique<ButtonAttachment> (state, "soundOn", soundToggle);
    dryToggle.setTooltip ("Coupe-circuit net : s'entendre chanter avec le delai de traitement peut deconcentrer. "
                          "Le niveau du bouton RETOUR VOIX est garde meme quand c'est coupe.");
    soundToggle.setTooltip ("Decoche : Lumvo ne sort plus aucun son (synthe et voix), seulement le MIDI. "
                            "Le metronome reste audible.");

    // 15. Beatbox page.
    for (int i = 0; i < 6; ++i)
    {
        beatSlots[(size_t) i] = std::make_unique<BeatSlot> (processor, i);
        beatSlots[(size_t) i]->onChanged = [this] { refreshAfterTakeEdit(); };
        beatboxPage.addAndMakeVisible (*beatSlots[(size_t) i]);
    }
    beatboxPage.addAndMakeVisible (beatboxScope);
    for (auto* label : { &beatboxSensitivityLabel, &beatboxHoldLabel, &beatboxChannelLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::muted);
        setOwnLabelFont (*label, makeFont (12.0f, true));
        beatboxPage.addAndMakeVisible (*label);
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
        beatboxPage.addAndMakeVisible (*slider);
    beatboxSensitivityAttachment = std::make_unique<SliderAttachment> (state, "bbSens", beatboxSensitivitySlider);
    beatboxHoldAttachment = std::make_unique<SliderAttachment> (state, "bbHold", beatboxHoldSlider);
    beatboxChannelAttachment = std::make_unique<SliderAttachment> (state, "bbCh", beatboxChannelSlider);
    makeToggling (beatboxMicButton);
    beatboxMicButton.setTooltip ("Allume / coupe l'entree micro du plugin");
    makeToggling (midiToDawButton);
    midiToDawButton.setTooltip ("Envoie aussi les coups en notes MIDI vers le DAW "
                                "(eteint : Lumvo joue ses propres sons, exporte en WAV)");
    beatboxPage.addAndMakeVisible (beatboxMicButton);
    beatboxPage.addAndMakeVisible (midiToDawButton);
    beatboxMicAttachment = std::make_unique<ButtonAttachment> (state, "micOn", beatboxMicButton);
    midiToDawAttachment = std::make_unique<ButtonAttachment> (state, "bbMidiOut", midiToDawButton);

    // 16. Arpeggio mode, WAV export, drum source.
    makeToggling (arpModeButton);
    arpModeButton.setTooltip ("Pour les phrases ou la voix glisse sans se poser (arpeges rapides) : a l'arret de REC, "
                              "une note par demi-tour de la voix. A laisser eteint pour les notes tenues ou avec vibrato.");
    addChildComponent (arpModeButton);
    arpModeAttachment = std::make_unique<ButtonAttachment> (state, "arpMode", arpModeButton);
    exportWavButton.setTooltip ("Exporte la prise en audio WAV (beat avec tes sons, ou melodie jouee par le synthe / "
                                "le VST charge), selection si surlignee, a glisser dans ton DAW");
    exportWavButton.onClick = [this] { exportWavToDragZone(); };
    addAndMakeVisible (exportWavButton);
    drumSourceBox.addItemList ({ "Boite a rythme integree", "Plugin VST (batterie)" }, 1);
    drumSourceBox.setTooltip ("Qui joue les coups : la boite a rythme de Lumvo ou le plugin VST charge sur la page Melodie");
    beatboxPage.addAndMakeVisible (drumSourceBox);
    drumSourceAttachment = std::make_unique<ComboBoxAttachment> (state, "source", drumSourceBox);

    // 17. The INFO page, above the toolbar and the timelines.
    buildInfoPage();
    addChildComponent (infoPage);

    // The sliders made their text boxes before they were children of the editor: rebuild
    // them, and anything else that copied colours then, with this look.
    sendLookAndFeelChange();

    // 18 - 25.
    processor.addChangeListener (this);
    const auto* engine = state.getRawParameterValue ("engine");
    setPage (engine != nullptr && engine->load() > 0.5f ? 1 : 0);
    setSize (editorWidth, editorHeight);
    updateHostedEditor();
    dragZone.setFile (processor.takeMidiFile);
    takeView.loadTake();
    drumTakeView.resetView();
    updateTimelineVisibility();
    startTimer (33);
}

TalvikEditor::~TalvikEditor()
{
    stopTimer();
    processor.removeChangeListener (this);
    if (hostedEditor != nullptr)
    {
        hostedEditor->removeComponentListener (this);
        hostedEditor.reset();
    }
    dialogs.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
void TalvikEditor::buildInfoPage()
{
    infoPage.colour = Palette::background;

    manualText.setMultiLine (true, true);
    manualText.setReadOnly (true);
    manualText.setScrollbarsShown (true);
    manualText.setCaretVisible (false);
    manualText.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 14.0f, juce::Font::plain));
    manualText.setColour (juce::TextEditor::backgroundColourId, Palette::panelFill);
    manualText.setColour (juce::TextEditor::textColourId, Palette::text);
    manualText.setColour (juce::TextEditor::outlineColourId, Palette::border);
    manualText.setText (getManualText(), juce::dontSendNotification);
    infoPage.addAndMakeVisible (manualText);

    shortcutsHeading.setText ("RACCOURCIS", juce::dontSendNotification);
    setOwnLabelFont (shortcutsHeading, makeFont (14.0f, true));
    shortcutsHeading.setColour (juce::Label::textColourId, Palette::text);
    infoPage.addAndMakeVisible (shortcutsHeading);

    const std::pair<juce::Label*, const char*> rows[] = {
        { &undoKeyLabel, "Annuler (editeur beatbox)" }, { &redoKeyLabel, "Retablir" },
        { &playKeyLabel, "Lire / Stop la prise" }, { &freePlacementLabel, "Placement libre (sans grille), en glissant" },
        { &zoomModifierLabel, "Zoom, avec la molette" } };
    for (const auto& [label, text] : rows)
    {
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, Palette::muted);
        infoPage.addAndMakeVisible (*label);
    }

    auto& shortcuts = processor.shortcuts;
    const std::pair<KeyButton*, juce::KeyPress*> keys[] = {
        { &undoKeyButton, &shortcuts.undoKey }, { &redoKeyButton, &shortcuts.redoKey }, { &playKeyButton, &shortcuts.playKey } };
    for (const auto& [button, target] : keys)
    {
        button->target = target;
        button->updateText();
        button->setTooltip ("Clique, puis appuie sur la touche ou la combinaison voulue (Echap : garder l'ancienne)");
        button->onChange = [this] { processor.saveShortcuts(); };
        infoPage.addAndMakeVisible (*button);
    }

    for (auto* box : { &freePlacementBox, &zoomModifierBox })
    {
        box->addItemList ({ "Alt", "Ctrl", "Maj" }, 1);
        infoPage.addAndMakeVisible (*box);
    }
    freePlacementBox.setSelectedItemIndex (shortcuts.freePlacementModifier, juce::dontSendNotification);
    zoomModifierBox.setSelectedItemIndex (shortcuts.zoomModifier, juce::dontSendNotification);
    freePlacementBox.onChange = [this]
    {
        processor.shortcuts.freePlacementModifier = freePlacementBox.getSelectedItemIndex();
        processor.saveShortcuts();
    };
    zoomModifierBox.onChange = [this]
    {
        processor.shortcuts.zoomModifier = zoomModifierBox.getSelectedItemIndex();
        processor.saveShortcuts();
    };
    defaultShortcutsButton.onClick = [this] { restoreDefaultShortcuts(); };
    infoPage.addAndMakeVisible (defaultShortcutsButton);
}

void TalvikEditor::restoreDefaultShortcuts()
{
    auto& shortcuts = processor.shortcuts;
    shortcuts.undoKey = juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.redoKey = juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.playKey = juce::KeyPress ('l', juce::ModifierKeys::ctrlModifier, 0);
    shortcuts.freePlacementModifier = 0;
    shortcuts.zoomModifier = 1;
    processor.saveShortcuts();
    for (auto* button : { &undoKeyButton, &redoKeyButton, &playKeyButton })
        button->updateText();
    freePlacementBox.setSelectedItemIndex (0, juce::dontSendNotification);
    zoomModifierBox.setSelectedItemIndex (1, juce::dontSendNotification);
}

void TalvikEditor::makeKnob (Knob& knob, const juce::String& parameterID, const juce::String& captionText)
{
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 16);
    knob.caption.setText (captionText, juce::dontSendNotification);
    knob.caption.setJustificationType (juce::Justification::centred);
    knob.caption.setColour (juce::Label::textColourId, Palette::muted);
    setOwnLabelFont (knob.caption, makeFont (11.0f, true));
    melodyPage.addAndMakeVisible (knob.slider);
    melodyPage.addAndMakeVisible (knob.caption);
    knob.attachment.reset();
    knob.attachment = std::make_unique<SliderAttachment> (processor.parameters, parameterID, knob.slider);
}

//==============================================================================
void TalvikEditor::requestPage (int newPage)
{
    if ((newPage == 0 || newPage == 1) && isRecordingTake())
    {
        const auto* engine = processor.parameters.getRawParameterValue ("engine");
        const bool beatboxNow = engine != nullptr && engine->load() > 0.5f;
        if (beatboxNow != (newPage == 1))
        {
            showBusyMessage (busyEngineMessage);
            return;
        }
    }
    setPage (newPage);
}

void TalvikEditor::setPage (int newPage)
{
    page = newPage;
    melodyPage.setVisible (newPage == 0);
    beatboxPage.setVisible (newPage == 1);
    melodyTab.setToggleState (newPage == 0, juce::dontSendNotification);
    beatboxTab.setToggleState (newPage == 1, juce::dontSendNotification);
    infoTab.setToggleState (newPage == 2, juce::dontSendNotification);
    infoPage.setVisible (newPage == 2);

    if (newPage == 2)
    {
        for (auto* button : { &undoKeyButton, &redoKeyButton, &playKeyButton })
            button->updateText();
        freePlacementBox.setSelectedItemIndex (processor.shortcuts.freePlacementModifier, juce::dontSendNotification);
        zoomModifierBox.setSelectedItemIndex (processor.shortcuts.zoomModifier, juce::dontSendNotification);
        infoPage.toFront (false);
        return;
    }
    if (newPage != 0 && newPage != 1)
        return;

    const bool melody = newPage == 0;
    for (auto* c : std::initializer_list<juce::Component*> { &arpModeButton, &tonicLabel, &tonicBox, &scaleLabel, &scaleBox })
        c->setVisible (melody);

    quantizeBox.changeItemText (1, melody ? "Off" : "1/16 (auto)");
    const int selected = quantizeBox.getSelectedId();
    if (selected == 1 || selected == 0)
        quantizeBox.setText (quantizeBox.getItemText (0), juce::dontSendNotification);

    updateTimelineVisibility();

    if (auto* engine = processor.parameters.getParameter ("engine"))
    {
        const bool beatboxNow = engine->getValue() > 0.5f;
        if (beatboxNow != (newPage == 1))
            engine->setValueNotifyingHost (newPage == 1 ? 1.0f : 0.0f);
    }

    fitToHostedEditor();
}

void TalvikEditor::fitToHostedEditor()
{
    int targetWidth = editorWidth, targetHeight = editorHeight;
    if (hostedEditor != nullptr)
    {
        targetWidth = juce::jmax (editorWidth, hostedEditor->getWidth());
        targetHeight = editorHeight + hostedEditor->getHeight();
    }

    if (getWidth() == targetWidth && getHeight() == targetHeight)
        resized();
    else
        setSize (targetWidth, targetHeight);
    repaint();
}

void TalvikEditor::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (wasResized)
        fitToHostedEditor();
}

void TalvikEditor::updateHostedEditor()
{
    // The hosted instrument's own window arrives with instrument hosting; the controls show
    // whether an instrument is loaded.
    pluginLabel.setText (instrumentMenu.getInstrumentLabel(), juce::dontSendNotification);
    const bool loaded = processor.hostedInstrumentLoaded.load();
    showPluginButton.setEnabled (loaded);
    removePluginButton.setEnabled (loaded);
    fitToHostedEditor();
}

//==============================================================================
void TalvikEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll (Palette::background);

    g.setGradientFill (juce::ColourGradient (Palette::panel, 0.0f, 0.0f, Palette::background, 0.0f, 56.0f, false));
    g.fillRect (0, 0, w, 56);
    if (w > 0)
    {
        g.setColour (Palette::border);
        g.fillRect (0, 56, w, 1);
    }

    juce::Path logo;
    for (int i = 0; i <= 28; ++i)
    {
        const float x = 14.0f + (float) i;
        const float y = 28.0f + 9.0f * std::sin (juce::MathConstants<float>::pi * (float) i / 28.0f) * std::sin (0.7f * (float) i);
        if (i == 0)
            logo.startNewSubPath (x, y);
        else
            logo.lineTo (x, y);
    }
    g.setColour (Palette::accent);
    g.strokePath (logo, juce::PathStrokeType (2.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    g.setColour (Palette::text);
    g.setFont (makeFont (17.0f, true));
    g.drawText ("LUMVO STUDIO", juce::Rectangle<int> (48, 14, 130, 28), juce::Justification::centredLeft, true);

    if (page == 0)
    {
        drawPanel (g, { 10.0f, 66.0f, 600.0f, 150.0f });
        drawPanel (g, { 10.0f, 224.0f, 1280.0f, 64.0f });
        drawPanel (g, { 10.0f, 296.0f, 1280.0f, 108.0f });
        g.setFont (makeFont (12.0f, true));
        g.setColour (Palette::muted);
        g.drawText ("ENTREE MICRO", juce::Rectangle<int> (24, 72, 200, 16), juce::Justification::centredLeft, true);
        g.setColour (Palette::alert);
        g.drawText ("Sur une piste mixer dediee au micro, jamais sur le Master !",
                    juce::Rectangle<int> (140, 72, 440, 16), juce::Justification::centredLeft, true);
    }
    else
    {
        drawPanel (g, { 10.0f, 66.0f, 1280.0f, 64.0f });
    }
}

void TalvikEditor::resized()
{
    layoutHeader (getWidth());

    for (auto* p : std::initializer_list<juce::Component*> { &melodyPage, &beatboxPage, &infoPage })
        p->setBounds (0, pageTop, editorWidth, editorHeight - pageTop);

    layoutBeatboxPage();
    layoutMelodyPage();
    layoutToolbar();

    // Timeline area: from 6 px below the toolbar down to the page's bottom margin.
    auto timeline = juce::Rectangle<int> (10, 442, 1280, 220);
    levelMeter.setBounds (fromRight (timeline, 18));
    timeline.removeFromRight (8);
    for (auto* view : std::initializer_list<juce::Component*> { &rollView, &takeView, &drumTakeView })
        view->setBounds (timeline);

    layoutInfoPage();

    if (hostedEditor != nullptr)
        hostedEditor->setTopLeftPosition ((getWidth() - hostedEditor->getWidth()) / 2, editorHeight);
}

void TalvikEditor::layoutHeader (int width)
{
    auto strip = juce::Rectangle<int> (10, 12, juce::jmax (0, width - 20), 32);
    fromLeft (strip, 170);
    melodyTab.setBounds (fromLeft (strip, 90));   fromLeft (strip, 4);
    beatboxTab.setBounds (fromLeft (strip, 90));  fromLeft (strip, 4);
    infoTab.setBounds (fromLeft (strip, 54));     fromLeft (strip, 12);
    tonicLabel.setBounds (fromLeft (strip, 56));
    tonicBox.setBounds (fromLeft (strip, 58));    fromLeft (strip, 8);
    scaleLabel.setBounds (fromLeft (strip, 48));
    scaleBox.setBounds (fromLeft (strip, 112));

    auto right = juce::Rectangle<int> (10, 12, juce::jmax (0, width - 20), 32);
    dragZone.setBounds (fromRight (right, 120));       fromRight (right, 6);
    saveButton.setBounds (fromRight (right, 62));      fromRight (right, 4);
    exportWavButton.setBounds (fromRight (right, 82)); fromRight (right, 4);
    recordButton.setBounds (fromRight (right, 76));    fromRight (right, 6);
    metroButton.setBounds (fromRight (right, 56));     fromRight (right, 6);
    virtualMidiButton.setBounds (fromRight (right, 80));
}

void TalvikEditor::layoutBeatboxPage()
{
    const auto area = juce::Rectangle<int> (10, 10, 1280, 596);

    auto row = area.withHeight (64).reduced (12, 10);
    beatboxScope.setBounds (fromRight (row, 200));
    fromRight (row, 12);
    row = row.withSizeKeepingCentre (row.getWidth(), 26);
    beatboxSensitivityLabel.setBounds (fromLeft (row, 84));
    beatboxSensitivitySlider.setBounds (fromLeft (row, 170)); fromLeft (row, 12);
    beatboxHoldLabel.setBounds (fromLeft (row, 88));
    beatboxHoldSlider.setBounds (fromLeft (row, 135));        fromLeft (row, 12);
    beatboxChannelLabel.setBounds (fromLeft (row, 80));
    beatboxChannelSlider.setBounds (fromLeft (row, 90));      fromLeft (row, 12);
    beatboxMicButton.setBounds (fromLeft (row, 64));          fromLeft (row, 12);
    drumSourceBox.setBounds (fromLeft (row, 175));            fromLeft (row, 10);
    midiToDawButton.setBounds (fromLeft (row, 80));

    const int slotTop = area.getY() + 64 + 8;
    const int slotAreaHeight = juce::jmin (area.getBottom() - slotTop, 266) - 8;
    const int slotWidth = (area.getWidth() - 16) / 3, slotHeight = slotAreaHeight / 2;
    for (int i = 0; i < 6; ++i)
        beatSlots[(size_t) i]->setBounds (area.getX() + (slotWidth + 8) * (i % 3),
                                          slotTop + (slotHeight + 8) * (i / 3), slotWidth, slotHeight);
}

void TalvikEditor::layoutMelodyPage()
{
    auto area = juce::Rectangle<int> (10, 10, 1280, 596);

    auto top = area.removeFromTop (150);
    auto input = fromLeft (top, 600).reduced (12, 10);
    fromLeft (top, 8);
    noteView.setBounds (top);

    input.removeFromTop (16);
    auto controls = input.removeFromBottom (24);
    micButton.setBounds (fromRight (controls, 72));               fromRight (controls, 6);
    autoCalibrationButton.setBounds (fromRight (controls, 120));  fromRight (controls, 8);
    gateLabel.setBounds (fromLeft (controls, 140));
    gateSlider.setBounds (controls);
    input.removeFromBottom (6);
    scopeView.setBounds (input);

    area.removeFromTop (8);
    auto sound = area.removeFromTop (64).reduced (12, 16);
    sourceBox.setBounds (fromLeft (sound, 150));         fromLeft (sound, 8);
    presetBox.setBounds (fromLeft (sound, 160));         fromLeft (sound, 12);
    loadPluginButton.setBounds (fromLeft (sound, 210));  fromLeft (sound, 8);
    removePluginButton.setBounds (fromRight (sound, 32)); fromRight (sound, 6);
    showPluginButton.setBounds (fromRight (sound, 150));
    sound.removeFromRight (6);
    pluginLabel.setBounds (sound);

    area.removeFromTop (8);
    auto knobRow = area.removeFromTop (108).reduced (8, 6);
    auto ticks = fromRight (knobRow, 150);
    const int third = ticks.getHeight() / 3;
    for (auto* toggle : { &dynamicVelocityToggle, &dryToggle, &soundToggle })
        toggle->setBounds (ticks.removeFromTop (third).withSizeKeepingCentre (150, 24));

    const int knobWidth = knobRow.getWidth() / 10;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        if ((int) i == stabilityKnob || (int) i == holdKnob)
        {
            // `stability` and `hold` stay bound and automatable but have no control on screen.
            knob.slider.setVisible (false);
            knob.caption.setVisible (false);
            continue;
        }
        auto column = fromLeft (knobRow, knobWidth);
        knob.caption.setBounds (column.removeFromTop (16));
        knob.slider.setBounds (column);
    }
}

void TalvikEditor::layoutToolbar()
{
    auto bar = juce::Rectangle<int> (10, 412, 1280, 24);
    quantizeLabel.setBounds (fromLeft (bar, 76));
    quantizeBox.setBounds (fromLeft (bar, 104));            fromLeft (bar, 10);
    exportSelectionButton.setBounds (fromLeft (bar, 170));  fromLeft (bar, 8);
    suggestLoopButton.setBounds (fromLeft (bar, 160));      fromLeft (bar, 8);
    tempoFitButton.setBounds (fromLeft (bar, 140));         fromLeft (bar, 8);
    arpModeButton.setBounds (fromLeft (bar, 130));          fromLeft (bar, 8);
    takeList.setBounds (fromLeft (bar, 170));               fromLeft (bar, 8);
    playButton.setBounds (fromLeft (bar, 60));
    tempoSlider.setBounds (fromRight (bar, 140));           fromRight (bar, 6);
    syncButton.setBounds (fromRight (bar, 60));
}

void TalvikEditor::layoutInfoPage()
{
    auto area = juce::Rectangle<int> (10, 10, 1280, 596);
    auto column = fromRight (area, 330);
    fromRight (area, 8);
    manualText.setBounds (area);

    column = column.reduced (12, 4);
    shortcutsHeading.setBounds (column.removeFromTop (28));
    const std::pair<juce::Label*, juce::Component*> rows[] = {
        { &undoKeyLabel, &undoKeyButton }, { &redoKeyLabel, &redoKeyButton }, { &playKeyLabel, &playKeyButton },
        { &freePlacementLabel, &freePlacementBox }, { &zoomModifierLabel, &zoomModifierBox } };
    for (const auto& [label, control] : rows)
    {
        column.removeFromTop (6);
        label->setBounds (column.removeFromTop (20));
        control->setBounds (column.removeFromTop (28));
    }
    column.removeFromTop (16);
    defaultShortcutsButton.setBounds (column.removeFromTop (28));
}

//==============================================================================
bool TalvikEditor::isRecordingTake() const
{
    return processor.frameRecorder.capturing.load() && ! processor.calibrating.load();
}

void TalvikEditor::showBusyMessage (const char* message)
{
    dialogs->showMessage (EditorDialogs::Icon::info, busyTitle, message);
}

void TalvikEditor::stopPlayback()
{
    if (processor.loopPlaying.exchange (false))
        processor.allNotesOffRequest.exchange (true);
}

void TalvikEditor::toggleRecording()
{
    if (processor.calibrating.load())
        return;

    if (! processor.frameRecorder.capturing.load())
    {
        if (actions.startRecording)
            actions.startRecording();
        recordButton.setButtonText ("STOP");
        recordButton.setToggleState (true, juce::dontSendNotification);
        updateTimelineVisibility();
        return;
    }

    juce::String error;
    juce::File file;
    if (actions.finishRecording)
        file = actions.finishRecording (error);
    processor.frameRecorder.capturing.exchange (false);

    if (file.existsAsFile())
        processor.takeMidiFile = file;

    // The zone offers the current take's file: after a failed write the new take has none,
    // and the previous take's file must not be dragged in its place.
    dragZone.setFile (processor.takeMidiFile);
    recordButton.setButtonText ("REC .mid");
    recordButton.setToggleState (false, juce::dontSendNotification);
    refreshTakeList();
    takeView.loadTake();
    drumTakeView.resetView();
    updateTimelineVisibility();

    if (! file.existsAsFile())
    {
        if (error.isNotEmpty())
            dialogs->showMessage (EditorDialogs::Icon::warning, "Enregistrement impossible", error);
        else
            dialogs->showMessage (EditorDialogs::Icon::info, "Rien a enregistrer",
                                  "Aucune note detectee pendant cet enregistrement.");
    }
}

void TalvikEditor::saveMidiAs()
{
    if (! processor.takeMidiFile.existsAsFile())
    {
        dialogs->showMessage (EditorDialogs::Icon::info, "Aucun fichier", "Enregistre d'abord une prise avec REC .mid.");
        return;
    }
    dialogs->chooseFile (EditorDialogs::Chooser::saveMidi, "Enregistrer le .mid sous...", processor.takeMidiFile,
                         "*.mid", saveDialogFlags, [this] (const juce::File& chosen) { saveMidiAsChosen (chosen); });
}

void TalvikEditor::saveMidiAsChosen (const juce::File& chosen)
{
    copyTakeFile (processor.takeMidiFile, chosen);
}

void TalvikEditor::copyTakeFile (const juce::File& source, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto target = chosen.hasFileExtension ("mid") ? chosen : chosen.withFileExtension ("mid");

    // The dialog asked about the name typed; when the extension changes it, ask about the file
    // that will really be replaced.
    if (target != chosen && target.exists())
    {
        dialogs->askToConfirm ("Remplacer le fichier ?",
                               "Le fichier " + target.getFileName() + " existe deja. Le remplacer ?",
                               [source, target] (bool replace)
                               {
                                   if (replace)
                                       source.copyFileTo (target);
                               });
        return;
    }
    source.copyFileTo (target);
}

void TalvikEditor::exportSelectionAs()
{
    if (! hasSelection())
        return;

    juce::File exported;
    if (actions.exportSelectionMidi)
        exported = actions.exportSelectionMidi (getSelectionStart(), getSelectionEnd());

    if (! exported.existsAsFile())
    {
        dialogs->showMessage (EditorDialogs::Icon::info, "Rien a exporter", "Aucune note dans la partie selectionnee.");
        return;
    }
    dialogs->chooseFile (EditorDialogs::Chooser::exportSelection, "Exporter la selection sous...", exported, "*.mid",
                         saveDialogFlags,
                         [this, exported] (const juce::File& chosen) { exportSelectionAsChosen (chosen, exported); });
}

void TalvikEditor::exportSelectionAsChosen (const juce::File& chosen, const juce::File& exported)
{
    copyTakeFile (exported, chosen);
}

void TalvikEditor::exportWavToDragZone()
{
    double start = 0.0, end = -1.0;
    if (hasSelection())
    {
        start = getSelectionStart();
        end = getSelectionEnd();
    }

    juce::File file;
    if (actions.exportWav)
        file = actions.exportWav (start, end);

    if (file.existsAsFile())
    {
        dragZone.setFile (file);
        if (const auto notice = actions.wavRenderNotice ? actions.wavRenderNotice() : juce::String(); notice.isNotEmpty())
            dialogs->showMessage (EditorDialogs::Icon::info, "Export WAV", notice);
    }
    else
        dialogs->showMessage (EditorDialogs::Icon::info, "Rien a exporter",
                              "Enregistre d'abord une prise (REC puis STOP), ou elargis la selection.");
}

void TalvikEditor::togglePlayback()
{
    if (processor.loopPlaying.load())
    {
        stopPlayback();
        return;
    }

    // LIRE is disabled while a take records; its shortcut must not start playback either.
    if (isRecordingTake())
        return;

    const auto events = actions.keptEvents ? actions.keptEvents() : std::vector<NoteEvent>();
    double first = 1.0e9, last = 0.0;
    bool beat = false;
    for (const auto& e : events)
    {
        first = juce::jmin (first, e.startSec);
        last = juce::jmax (last, e.slot >= 0 ? e.startSec : e.endSec);
        beat = beat || e.slot >= 0;
    }
    if (last <= 0.0)
        return;

    if (beat)
    {
        const double bar = 240.0 / juce::jmax (processor.takeBpm, 20.0);
        last = first + std::ceil ((last - first + 0.001) / bar) * bar;
    }

    if (hasSelection())
    {
        first = getSelectionStart();
        last = getSelectionEnd();
    }

    if (actions.setLoopRegion)
        actions.setLoopRegion (first, last);
}

void TalvikEditor::refreshTakeList()
{
    takeList.clear (juce::dontSendNotification);
    for (size_t i = 0; i < processor.takes.size(); ++i)
        takeList.addItem ("Prise " + juce::String ((int) i + 1)
                              + (processor.takes[i].isBeatbox ? " (beatbox)" : " (melodie)"),
                          (int) i + 1);
    takeList.addSeparator();
    takeList.addItem ("Importer un .mid...", importItemId);

    const int current = processor.currentTakeIndex;
    if (current >= 0 && current < (int) processor.takes.size())
        takeList.setSelectedItemIndex (current, juce::dontSendNotification);
}

void TalvikEditor::selectTakeFromList()
{
    const auto reselectCurrent = [this]
    {
        const int current = processor.currentTakeIndex;
        if (current >= 0 && current < (int) processor.takes.size())
            takeList.setSelectedItemIndex (current, juce::dontSendNotification);
        else
            takeList.setSelectedId (0, juce::dontSendNotification);
    };

    if (isRecordingTake())
    {
        reselectCurrent();
        showBusyMessage (busyTakeMessage);
        return;
    }

    if (takeList.getSelectedId() == importItemId)
    {
        reselectCurrent();
        dialogs->chooseFile (EditorDialogs::Chooser::importMidi, "Importer un .mid", {}, "*.mid;*.midi",
                             openDialogFlags, [this] (const juce::File& chosen) { importMidiChosen (chosen); });
        return;
    }

    stopPlayback();
    const int i = takeList.getSelectedItemIndex();
    if (i >= 0 && i < (int) processor.takes.size() && i != processor.currentTakeIndex)
    {
        if (actions.storeCurrentTake)
            actions.storeCurrentTake();
        if (actions.selectTake)
            actions.selectTake (i);
    }
    showCurrentTake();
}

void TalvikEditor::importMidiChosen (const juce::File& chosen)
{
    if (chosen.existsAsFile())
        importMidiFile (chosen);
}

void TalvikEditor::importMidiFile (const juce::File& file)
{
    if (isRecordingTake())
        return;

    const bool asBeatbox = page == 1;
    const int imported = actions.importMidi ? actions.importMidi (file, asBeatbox) : 0;
    if (imported > 0)
    {
        refreshTakeList();
        showCurrentTake();
        return;
    }
    dialogs->showMessage (EditorDialogs::Icon::warning, "Import impossible",
                          asBeatbox ? "Aucune note de ce fichier ne correspond aux sons du beatbox "
                                      "(verifie les numeros de note de chaque son)."
                                    : "Ce fichier ne contient aucune note lisible.");
}

bool TalvikEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (juce::File::createFileWithoutCheckingPath (path).hasFileExtension ("mid;midi"))
            return true;
    return false;
}

void TalvikEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        if (file.hasFileExtension ("mid;midi"))
        {
            importMidiFile (file);
            return;
        }
    }
}

void TalvikEditor::suggestLoopClicked()
{
    const bool found = page == 1 ? drumTakeView.selectSuggestedLoop() : takeView.selectSuggestedLoop();
    if (! found)
        dialogs->showMessage (EditorDialogs::Icon::info, "Aucune boucle trouvee",
                              "Pas de motif qui se repete a l'identique sur 1, 2, 4 ou 8 mesures. Pour une boucle, "
                              "chante sur le metronome (METRO) un motif repete au moins 2 fois. Sinon, selectionne "
                              "la partie a la souris sur la regle.");
}

void TalvikEditor::updateExportSelectionButton()
{
    exportSelectionButton.setEnabled (hasSelection());
}

double TalvikEditor::getSelectionStart() const
{
    if (drumTakeView.isVisible()) return drumTakeView.selectionStart;
    if (takeView.isVisible())     return takeView.selectionStart;
    return -1.0;
}

double TalvikEditor::getSelectionEnd() const
{
    if (drumTakeView.isVisible()) return drumTakeView.selectionEnd;
    if (takeView.isVisible())     return takeView.selectionEnd;
    return -1.0;
}

bool TalvikEditor::hasSelection() const
{
    if (! drumTakeView.isVisible() && ! takeView.isVisible())
        return false;
    const double start = getSelectionStart(), end = getSelectionEnd();
    return start >= 0.0 && end > start;
}

//==============================================================================
void TalvikEditor::refreshAfterTakeEdit()
{
    if (isRecordingTake())
        return;

    if (actions.writeTakeMidi)
        dragZone.setFile (actions.writeTakeMidi());
    if (processor.loopPlaying.load() && actions.rebuildLoopEvents)
        actions.rebuildLoopEvents();
    takeView.repaint();
    drumTakeView.repaint();
    updateTimelineVisibility();
}

void TalvikEditor::updateTimelineVisibility()
{
    const bool recording = isRecordingTake();
    bool hasMelody = false, hasHits = false;
    for (const auto& e : processor.takeEvents)
    {
        hasMelody = hasMelody || e.slot < 0;
        hasHits = hasHits || e.slot >= 0;
    }

    const bool showDrum = ! recording && page == 1;
    const bool showMelody = ! recording && page == 0 && hasMelody;
    drumTakeView.setVisible (showDrum);
    takeView.setVisible (showMelody);
    rollView.setVisible (! showDrum && ! showMelody);

    exportSelectionButton.setEnabled (! recording && hasSelection());
    const bool playable = ! recording && (showDrum ? hasHits : showMelody);
    suggestLoopButton.setEnabled (playable);
    playButton.setEnabled (playable);
}

void TalvikEditor::showCurrentTake()
{
    const int current = processor.currentTakeIndex;
    if (current >= 0 && current < (int) processor.takes.size())
    {
        const bool beatboxTake = processor.takes[(size_t) current].isBeatbox;
        if (beatboxTake && page != 1)
            setPage (1);
        else if (! beatboxTake && page == 1)
            setPage (0);
    }
    dragZone.setFile (processor.takeMidiFile);
    takeView.loadTake();
    drumTakeView.resetView();
    updateTimelineVisibility();
}

bool TalvikEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == processor.shortcuts.playKey)
    {
        togglePlayback();
        return true;
    }
    return false;
}

void TalvikEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateHostedEditor();
    virtualMidiButton.setToggleState (processor.hasMidiOutput(), juce::dontSendNotification);
    if (processor.takeRestored.exchange (false))
    {
        refreshTakeList();
        showCurrentTake();
    }
}

void TalvikEditor::timerCallback()
{
    // A project whose instrument could not be opened says so once, in whichever window is open.
    if (const auto notice = processor.takeInstrumentNotice(); notice.isNotEmpty())
        dialogs->showMessage (EditorDialogs::Icon::warning, "Instrument introuvable", notice);

    scopeView.repaint();
    noteView.repaint();
    rollView.pushColumn();
    levelMeter.level = juce::jmax (levelMeter.level * 0.85f, processor.outputLevel.load());
    levelMeter.repaint();

    if (page == 1)
    {
        beatboxScope.repaint();
        for (auto& slot : beatSlots)
            slot->refresh();
    }

    const auto secondsSinceCaptureStart = [this]
    {
        return (juce::Time::getMillisecondCounterHiRes() - processor.frameRecorder.captureStartMs) / 1000.0;
    };

    if (isRecordingTake())
    {
        processor.frameRecorder.drain();
        processor.drainHits();
        const double tenths = std::round (secondsSinceCaptureStart() * 10.0) / 10.0;
        recordButton.setButtonText ("STOP (" + juce::String (tenths, 1) + "s)");
    }

    const bool playing = processor.loopPlaying.load();
    playButton.setButtonText (playing ? "STOP" : "LIRE");
    playButton.setToggleState (playing, juce::dontSendNotification);
    if (playing)
    {
        takeView.repaint();
        drumTakeView.repaint();
    }

    if (processor.calibrating.load())
    {
        processor.frameRecorder.drain();
        const bool capturing = processor.frameRecorder.capturing.load();
        const double t = capturing ? secondsSinceCaptureStart() : 0.0;
        if (capturing && t >= 10.0)
        {
            if (actions.toggleAutoCalibration)
                actions.toggleAutoCalibration();
        }
        else if (t < 2.0)
            autoCalibrationButton.setButtonText ("SILENCE... " + juce::String ((int) std::ceil (2.0 - t)) + " s");
        else
            autoCalibrationButton.setButtonText ("CHANTE... " + juce::String ((int) std::ceil (10.0 - t)) + " s");
    }

    const bool tempoEditable = ! syncButton.getToggleState();
    if (tempoSlider.isEnabled() != tempoEditable)
        tempoSlider.setEnabled (tempoEditable);
}
