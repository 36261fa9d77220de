#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <memory>
#include <vector>

/**
    The editor's message boxes and file dialogs. The window's own form shows them on screen;
    tests put a recording form in its place, since the framework's boxes and choosers need a
    display.
*/
class EditorDialogs
{
public:
    enum class Icon { info, warning };
    enum class Chooser { saveMidi, exportSelection, importMidi, plugin, sample };
    static constexpr size_t chooserKinds = 5;

    virtual ~EditorDialogs() = default;

    /** A box with a title, a message and one "OK" button; the caller goes on at once. */
    virtual void showMessage (Icon icon, const juce::String& title, const juce::String& message) = 0;

    /** A box with "OK" and "Annuler"; onAnswer gets true for OK. Not called when the box is
        closed by the editor going away. */
    virtual void askToConfirm (const juce::String& title, const juce::String& message,
                               std::function<void (bool)> onAnswer) = 0;

    /** Opens a file dialog; onChosen gets the chosen file, or an empty one when cancelled.
        A new dialog of the same kind replaces the one still open. */
    virtual void chooseFile (Chooser kind, const juce::String& title, const juce::File& initialFile,
                             const juce::String& patterns, int browserFlags,
                             std::function<void (const juce::File&)> onChosen) = 0;

    /** Opens a pop-up menu at the target; onResult gets the chosen item's ID, 0 when dismissed.
        The callback may come after the window that asked has gone: it must guard itself.
        The plain form shows nothing. */
    virtual void showMenu (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult);
};

/** The on-screen form: the boxes and choosers belong to it and close when it goes. */
class WindowDialogs final : public EditorDialogs
{
public:
    explicit WindowDialogs (juce::Component& ownerComponent) : owner (ownerComponent) {}
    ~WindowDialogs() override;

    void showMessage (Icon, const juce::String& title, const juce::String& message) override;
    void askToConfirm (const juce::String& title, const juce::String& message,
                       std::function<void (bool)> onAnswer) override;
    void chooseFile (Chooser, const juce::String& title, const juce::File& initialFile,
                     const juce::String& patterns, int browserFlags,
                     std::function<void (const juce::File&)> onChosen) override;
    void showMenu (const juce::PopupMenu& menu, juce::Component& target, std::function<void (int)> onResult) override;

private:
    void openBox (juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                  bool withCancel, std::function<void (bool)> onAnswer);
    void closeBox (juce::AlertWindow* box);

    juce::Component& owner;
    std::vector<std::unique_ptr<juce::AlertWindow>> boxes;
    std::array<std::unique_ptr<juce::FileChooser>, chooserKinds> choosers;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

/** The browser flags of the save dialogs: save mode, files visible, overwrite warning. */
constexpr int saveDialogFlags = juce::FileBrowserComponent::saveMode
                              | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;

/** The browser flags of the open dialogs: open mode, files only. */
constexpr int openDialogFlags = juce::FileBrowserComponent::openMode
                              | juce::FileBrowserComponent::canSelectFiles;
