/*
 * Shows message boxes, file choosers and menus without blocking; answers arrive later through
 * callbacks. Boxes and choosers are owned here, while their callbacks hold only a weak reference
 * to the alive flag and do nothing once it is false or gone. Menus are not covered by that flag.
 */
#include "ui/EditorDialogs.h"

// The callback is dropped without being called, so a caller must not wait for an answer.
void EditorDialogs::showMenu (const juce::PopupMenu&, juce::Component&, std::function<void (int)>) {}

// The flag falls first: leaving the modal state queues the boxes' callbacks for the message loop,
// and they must find it false or gone when they run.
WindowDialogs::~WindowDialogs()
{
    *alive = false;
    for (auto& box : boxes)
        if (box != nullptr && box->isCurrentlyModal())
            box->exitModalState (0);
    boxes.clear();
    for (auto& chooser : choosers)
        chooser.reset();
}

void WindowDialogs::showMessage (Icon icon, const juce::String& title, const juce::String& message)
{
    openBox (icon == Icon::warning ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon,
             title, message, false, nullptr);
}

void WindowDialogs::askToConfirm (const juce::String& title, const juce::String& message,
                                  std::function<void (bool)> onAnswer)
{
    openBox (juce::MessageBoxIconType::QuestionIcon, title, message, true, std::move (onAnswer));
}

void WindowDialogs::openBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             bool withCancel, std::function<void (bool)> onAnswer)
{
    auto box = std::make_unique<juce::AlertWindow> (title, message, icon, &owner);
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    if (withCancel)
        box->addButton ("Annuler", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // Taken before the move, which leaves box empty; the pointer also serves as the key for
    // closeBox().
    auto* raw = box.get();
    boxes.push_back (std::move (box));

    // The box is ours: the callback only reaches this object while it still exists.
    std::weak_ptr<bool> stillAlive = alive;
    // The final false keeps the framework from deleting the box on dismissal, since the boxes
    // vector owns it.
    raw->enterModalState (true, juce::ModalCallbackFunction::create (
        [this, raw, stillAlive, answer = std::move (onAnswer)] (int result)
        {
            const auto token = stillAlive.lock();
            if (token == nullptr || ! *token)
                return;
            // Only the OK button returns 1; "Annuler" and a box dismissed with 0 both answer
            // false.
            if (answer)
                answer (result == 1);
            closeBox (raw);
        }), false);
}

void WindowDialogs::closeBox (juce::AlertWindow* box)
{
    boxes.erase (std::remove_if (boxes.begin(), boxes.end(), [box] (const auto& b) { return b.get() == box; }),
                 boxes.end());
}

void WindowDialogs::chooseFile (Chooser kind, const juce::String& title, const juce::File& initialFile,
                                const juce::String& patterns, int browserFlags,
                                std::function<void (const juce::File&)> onChosen)
{
    auto& slot = choosers[(size_t) kind];
    // The kind is the array index, so chooserKinds must match the number of enumerators. Assigning
    // here destroys an earlier chooser of the same kind, while other kinds stay open.
    slot = std::make_unique<juce::FileChooser> (title, initialFile, patterns);

    std::weak_ptr<bool> stillAlive = alive;
    slot->launchAsync (browserFlags, [stillAlive, chosen = std::move (onChosen)] (const juce::FileChooser& chooser)
    {
        const auto token = stillAlive.lock();
        if (token != nullptr && *token && chosen)
            chosen (chooser.getResult());
    });
}

void WindowDialogs::showMenu (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult)
{
    // showMenuAsync() is not a const method and the menu arrives const, hence the copy.
    auto shown = menu;
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [result = std::move (onResult)] (int id) { if (result) result (id); });
}
