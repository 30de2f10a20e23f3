/*
 * Opens libjack at run time, mutes its error and info messages, and resolves each function the app
 * calls into a LibJack of pointers. A missing symbol makes the whole set unusable, which is marked
 * by a null clientOpen. get() hands out the result of the single load, or null.
 */
#include "processor/standalone/LibJack.h"

#include <dlfcn.h>

namespace
{
// libjack reports a missing server on standard error; looking for one is routine here.
void quiet (const char*) { }

template <typename Function>
bool lookUp (void* library, const char* name, Function& function)
{
    // The result is stored even when it is null, so the caller's pointer always reflects this
    // lookup.
    function = reinterpret_cast<Function> (dlsym (library, name));
    return function != nullptr;
}

LibJack load()
{
    LibJack jack;
    void* library = dlopen ("libjack.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr)
        return jack;

    decltype (&::jack_set_error_function) setErrorFunction = nullptr;
    decltype (&::jack_set_info_function) setInfoFunction = nullptr;
    if (lookUp (library, "jack_set_error_function", setErrorFunction) && lookUp (library, "jack_set_info_function", setInfoFunction))
    {
        setErrorFunction (quiet);
        setInfoFunction (quiet);
    }

    bool complete = true;
    // The lookup runs before the &&, so every symbol is still looked up after an earlier one has
    // failed.
    const auto need = [&] (const char* name, auto& function) { complete = lookUp (library, name, function) && complete; };
    need ("jack_client_open", jack.clientOpen);
    need ("jack_client_close", jack.clientClose);
    need ("jack_activate", jack.activate);
    need ("jack_deactivate", jack.deactivate);
    need ("jack_set_process_callback", jack.setProcessCallback);
    need ("jack_on_shutdown", jack.onShutdown);
    need ("jack_get_sample_rate", jack.getSampleRate);
    need ("jack_get_buffer_size", jack.getBufferSize);
    need ("jack_port_register", jack.portRegister);
    need ("jack_port_get_buffer", jack.portGetBuffer);
    need ("jack_port_name", jack.portName);
    need ("jack_get_ports", jack.getPorts);
    need ("jack_connect", jack.connect);
    need ("jack_free", jack.free);
    // clientOpen doubles as the flag that get() checks.
    if (! complete)
        jack.clientOpen = nullptr;
    return jack;
}
} // namespace

const LibJack* LibJack::get()
{
    // Initialised once, on the first call; a failed load is not tried again.
    static const LibJack jack = load();
    return jack.clientOpen != nullptr ? &jack : nullptr;
}
