#pragma once

#include <jack/jack.h>

/** The libjack functions the Standalone app calls, looked up when it runs
    rather than linked: the app starts on machines without JACK, and it talks
    to whichever libjack.so.0 the machine has (JACK 2's, or PipeWire's). */
struct LibJack
{
    /** The loaded library, or null when the machine has none. Loaded on the
        first call and kept for the life of the process. Message thread. */
    static const LibJack* get();

    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_on_shutdown) onShutdown = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_free) free = nullptr;
};
