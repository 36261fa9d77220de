#pragma once

#include <cstdint>

class TalvikProcessor;

/**
    A plug-in-specific VST3 interface, laid out as a Steinberg FUnknown (query, add, release)
    followed by the take toolbar's commands and the instrument loading, so that a host without
    our editor (the project's test driver, lumvo-render) can record and render a take, and load a
    hosted instrument, through the built bundle. A host
    finds it with queryInterface on the plug-in's component, using `takeCommandsIid`.
    Strings cross as UTF-8 in the caller's buffer; each command runs on the plug-in's message
    thread, as the toolbar's would.
*/
class TakeCommandInterface
{
public:
    virtual int32_t queryInterface (const char* iid, void** object) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;

    /** REC: stops the loop, clears queued hits and starts the capture. 0 on success. */
    virtual int32_t startRecording() = 0;
    /** STOP: the recording finish. Writes the take's .mid path into `path` and returns the take's
        number of events; 0 and an empty `path` when nothing was recorded; -1 and the French reason
        in `path` when the take's file could not be written. */
    virtual int32_t finishRecording (char* path, int32_t pathSize) = 0;
    /** EXPORT WAV of the whole current take. Writes the .wav path into `path` (or the French
        reason of a failure) and returns 1 when a file was written, else 0. */
    virtual int32_t exportWav (char* path, int32_t pathSize) = 0;
    /** What the editor's timer does while a take records: moves the queued frames and hits into
        the capture. A host that plays faster than real time calls it between blocks, so the
        queues never fill. 0 on success. */
    virtual int32_t drainCapture() = 0;
    /** Loads the VST2 .so or VST3 bundle at the UTF-8 `file` as the hosted instrument through the
        processor's own loading path and makes it the sound source. 0 on success; -1 with the
        French reason in `error` otherwise. */
    virtual int32_t loadInstrument (const char* file, char* error, int32_t errorSize) = 0;

protected:
    ~TakeCommandInterface() = default;
};

/** The interface's identifier: 16 bytes, as a VST3 TUID. */
extern const char takeCommandsIid[16];

/** The processor's implementation; owned by the processor, so counting references is a no-op. */
class TakeCommands final : public TakeCommandInterface
{
public:
    explicit TakeCommands (TalvikProcessor& p) : processor (p) {}

    int32_t queryInterface (const char* iid, void** object) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t startRecording() override;
    int32_t finishRecording (char* path, int32_t pathSize) override;
    int32_t exportWav (char* path, int32_t pathSize) override;
    int32_t drainCapture() override;
    int32_t loadInstrument (const char* file, char* error, int32_t errorSize) override;

private:
    TalvikProcessor& processor;
};
