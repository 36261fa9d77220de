#include "platform/QuitSignals.h"
#include "platform/windows/WindowsHeaders.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace
{
    // The console handler runs on a thread of its own; it reaches the instance only through
    // the message thread, which also destroys it.
    std::atomic<QuitSignals*> current { nullptr };
    std::atomic<bool> requested { false };
    std::function<void (QuitSignals*)> deliverTo;

    BOOL WINAPI onConsoleEvent (DWORD event)
    {
        switch (event)
        {
            case CTRL_C_EVENT: case CTRL_BREAK_EVENT: case CTRL_CLOSE_EVENT:
            case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT:
                break;
            default:
                return FALSE;
        }

        // A second request while the first is under way gets the system's own handling.
        if (current.load() == nullptr || requested.exchange (true))
            return FALSE;

        juce::MessageManager::callAsync ([]
        {
            if (auto* instance = current.load(); instance != nullptr && deliverTo != nullptr)
                deliverTo (instance);
        });
        return TRUE;
    }
}

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequest (std::move (callback))
{
    deliverTo = [] (QuitSignals* instance) { instance->deliver(); };
    requested.store (false);
    current.store (this);
    active = SetConsoleCtrlHandler (onConsoleEvent, TRUE) != 0;
}

QuitSignals::~QuitSignals()
{
    SetConsoleCtrlHandler (onConsoleEvent, FALSE);
    current.store (nullptr);
}

void QuitSignals::deliver()
{
    if (onQuitRequest != nullptr)
        onQuitRequest();
}
