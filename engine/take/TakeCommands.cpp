/*
 * Lets a host drive recording, WAV export and instrument loading from a thread of its own
 * choosing. Each command wraps its processor work in a lambda for onMessageThread, which waits for
 * it, so results can be written to captured locals and returned directly. Paths and error texts go
 * back through copyOut into the caller's buffer.
 */
#include "engine/take/TakeCommands.h"
#include "engine/TalvikProcessor.h"

#include <cstring>
#include <functional>

const char takeCommandsIid[16] = { 'L', 'u', 'm', 'v', 'o', 'T', 'a', 'k', 'e', 'C', 'm', 'd', 's', 0, 0, 1 };

namespace
{
    constexpr int32_t resultOk = 0, noInterface = -1; // kResultOk, kNoInterface

    /** Runs `work` on the message thread of this module, waiting for it. */
    void onMessageThread (const std::function<void()>& work)
    {
        auto* manager = juce::MessageManager::getInstance();
        if (manager->isThisTheMessageThread())
        {
            work();
            return;
        }
        // The call blocks until the lambda has run, which keeps the pointer to the caller's `work`
        // valid although nothing is copied.
        manager->callFunctionOnMessageThread ([] (void* w) -> void*
        {
            (*static_cast<const std::function<void()>*> (w))();
            return nullptr;
        }, const_cast<std::function<void()>*> (&work));
    }

    void copyOut (const juce::String& text, char* buffer, int32_t size)
    {
        if (buffer == nullptr || size <= 0)
            return;
        const auto utf8 = text.toRawUTF8();
        const auto length = std::strlen (utf8);
        // Equality is refused too, since the terminator needs a byte: a size of 8 holds at most 7
        // bytes of UTF-8, accented letters taking more than one.
        if (length >= (size_t) size)
        {
            buffer[0] = 0; // a path cut short would name another file
            return;
        }
        std::memcpy (buffer, utf8, length + 1);
    }
}

int32_t TakeCommands::queryInterface (const char* iid, void** object)
{
    if (object == nullptr)
        return noInterface;
    // Reads 16 bytes whatever their values, zeros included, so `iid` must point to a full
    // identifier and not to a shorter string.
    if (iid != nullptr && std::memcmp (iid, takeCommandsIid, sizeof (takeCommandsIid)) == 0)
    {
        *object = static_cast<TakeCommandInterface*> (this);
        return resultOk;
    }
    *object = nullptr;
    return noInterface;
}

int32_t TakeCommands::startRecording()
{
    onMessageThread ([this] { processor.startRecording(); });
    return resultOk;
}

int32_t TakeCommands::finishRecording (char* path, int32_t pathSize)
{
    int32_t count = 0;
    onMessageThread ([&]
    {
        // Cleared first, because an error left from an earlier command would turn an empty
        // recording's 0 into -1 below.
        processor.lastTakeError.clear();
        const auto file = processor.finishRecording();
        if (file.existsAsFile())
        {
            count = (int32_t) processor.takeEvents.size();
            copyOut (file.getFullPathName(), path, pathSize);
        }
        else
        {
            count = processor.lastTakeError.isNotEmpty() ? -1 : 0;
            copyOut (processor.lastTakeError, path, pathSize);
        }
    });
    return count;
}

int32_t TakeCommands::exportWav (char* path, int32_t pathSize)
{
    int32_t written = 0;
    onMessageThread ([&]
    {
        const auto file = processor.exportWav (0.0, -1.0);
        written = file.existsAsFile() ? 1 : 0;
        copyOut (written != 0 ? file.getFullPathName() : processor.lastTakeError, path, pathSize);
    });
    return written;
}

int32_t TakeCommands::drainCapture()
{
    onMessageThread ([this] { processor.drainCaptureQueues(); });
    return resultOk;
}

int32_t TakeCommands::loadInstrument (const char* file, char* error, int32_t errorSize)
{
    const auto path = file != nullptr ? juce::String::fromUTF8 (file) : juce::String();
    // A null `file` became an empty string, which fails here as a relative path does, before
    // juce::File is built or the message thread is involved.
    if (! juce::File::isAbsolutePath (path))
    {
        copyOut ("Chemin de plugin invalide : il doit etre absolu.", error, errorSize);
        return -1;
    }
    bool loaded = false;
    onMessageThread ([&]
    {
        juce::String reason;
        loaded = processor.loadInstrumentFile (juce::File (path), reason);
        copyOut (loaded ? juce::String() : reason, error, errorSize);
    });
    return loaded ? resultOk : -1;
}
