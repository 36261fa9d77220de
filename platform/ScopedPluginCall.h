#pragma once

/**
    Wraps a message-thread call into a plug-in's code (its entry point, open, close and editor
    calls). Toolkits inside plug-ins (GTK in amsynth) install their own X error handler when
    they start, and that handler ends the process on the framework's harmless X errors; the
    host's handler is put back when the call returns. Never used on the audio thread: setting
    the handler takes the X library's global lock.
*/
class ScopedPluginCall
{
public:
    ScopedPluginCall();
    ~ScopedPluginCall();

    ScopedPluginCall (const ScopedPluginCall&) = delete;
    ScopedPluginCall& operator= (const ScopedPluginCall&) = delete;

private:
    void* savedHandler = nullptr;
    bool haveDisplayLibrary = false;
};
