/* One host loop for every LV2 reverb in the comparison: the same generated
   stereo material, blocks of 512 at 48 kHz, default control values, silence on
   any audio input beyond the first two, so every peer runs alike.

   lv2bench URI time   SECONDS RUNS   median CPU ns per frame of music, of a decaying tail, and of
                                      silence 200 to 210 s after the music, when the tail has died
                                      and every envelope has come to rest
   lv2bench URI count  SECONDS        processes SECONDS of music inside measured_run(), for callgrind
   lv2bench URI count-silence SECONDS the same with silence, after ten unmeasured seconds of it on a
                                      fresh instance: callgrind does not flush denormals to zero, so
                                      under it a tail would never die out; a fresh instance has none

   No flush-to-zero here: a plug-in that meets denormals in its tail pays for them. */
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define RATE 48000.0
#define BLOCK 512
#define MAX_PORTS 64
#define ATOM_CAPACITY 8192
#define MAX_URIS 256

/* ---- URID map: a plain table, enough for a benchmark ---------------------- */
static char* uris[MAX_URIS];
static int uriCount = 0;

static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (int i = 0; i < uriCount; ++i)
        if (strcmp (uris[i], uri) == 0)
            return (LV2_URID) (i + 1);
    if (uriCount == MAX_URIS)
        return 0;
    uris[uriCount] = strdup (uri);
    return (LV2_URID) ++uriCount;
}

static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    return urid >= 1 && (int) urid <= uriCount ? uris[urid - 1] : NULL;
}

/* ---- Material -------------------------------------------------------------- */
/* Music-like: plucked chords (decaying harmonics), a kick, hats of filtered noise. */
static void makeMusic (float* left, float* right, long frames)
{
    static const double chord[4][3] = { { 220.0, 277.2, 329.6 }, { 196.0, 246.9, 293.7 },
                                         { 174.6, 220.0, 261.6 }, { 164.8, 207.7, 246.9 } };
    uint32_t seed = 12345u;
    float hatState = 0.0f;

    for (long i = 0; i < frames; ++i)
    {
        const double t = (double) i / RATE;
        const double beat = fmod (t, 0.5);
        const int bar = (int) (t / 2.0) % 4;
        double l = 0.0, r = 0.0;

        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 4; ++h)
            {
                const double v = 0.08 / h * exp (-beat * (2.0 + h)) * sin (2.0 * M_PI * chord[bar][k] * h * t);
                l += v * (k == 0 ? 1.2 : 0.8);
                r += v * (k == 2 ? 1.2 : 0.8);
            }

        const double kick = fmod (t, 1.0) < 0.25 ? 0.5 * exp (-fmod (t, 1.0) * 25.0) * sin (2.0 * M_PI * 55.0 * fmod (t, 1.0)) : 0.0;
        seed = seed * 1664525u + 1013904223u;
        const float white = (float) ((int32_t) seed) / 2147483648.0f;
        hatState = white - 0.7f * hatState;
        const double hat = 0.05 * exp (-fmod (t, 0.25) * 60.0) * hatState;

        left[i] = (float) (l + kick + hat);
        right[i] = (float) (r + kick - hat);
    }
}

/* ---- Worker: run synchronously, replies delivered after run() ---------------- */
static const LV2_Worker_Interface* worker = NULL;
static LV2_Handle workerHandle = NULL;
static unsigned char replies[65536];
static size_t repliesUsed = 0;

static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    (void) handle;
    if (repliesUsed + sizeof (uint32_t) + size > sizeof replies)
        return LV2_WORKER_ERR_NO_SPACE;
    memcpy (replies + repliesUsed, &size, sizeof size);
    memcpy (replies + repliesUsed + sizeof size, data, size);
    repliesUsed += sizeof size + size;
    return LV2_WORKER_SUCCESS;
}

static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    (void) handle;
    return worker != NULL && worker->work != NULL ? worker->work (workerHandle, respond, NULL, size, data)
                                                  : LV2_WORKER_ERR_UNKNOWN;
}

static void deliverReplies (void)
{
    for (size_t at = 0; at < repliesUsed;)
    {
        uint32_t size;
        memcpy (&size, replies + at, sizeof size);
        if (worker->work_response != NULL)
            worker->work_response (workerHandle, size, replies + at + sizeof size);
        at += sizeof size + size;
    }
    repliesUsed = 0;
    if (worker->end_run != NULL)
        worker->end_run (workerHandle);
}

/* ---- Plug-in ---------------------------------------------------------------- */
typedef struct
{
    LilvWorld* world;
    LilvInstance* instance;
    float* audioIn[MAX_PORTS];
    int numAudioIn;
    float* audioOut[MAX_PORTS];
    int numAudioOut;
    float controls[MAX_PORTS];
    LV2_Atom_Sequence* atomIn[MAX_PORTS];
    int numAtomIn;
    LV2_Atom_Sequence* atomOut[MAX_PORTS];
    int numAtomOut;
    LV2_URID sequenceType, chunkType;
} Host;

static Host host;

static int openPlugin (const char* uri)
{
    host.world = lilv_world_new();
    lilv_world_load_all (host.world);
    LilvNode* uriNode = lilv_new_uri (host.world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (host.world), uriNode);
    lilv_node_free (uriNode);
    if (plugin == NULL)
    {
        fprintf (stderr, "no LV2 plug-in %s\n", uri);
        return 0;
    }

    static LV2_URID_Map map = { NULL, mapUri };
    static LV2_URID_Unmap unmap = { NULL, unmapUri };
    static int32_t blockLength = BLOCK;
    static float sampleRate = (float) RATE;
    static LV2_Options_Option options[4];
    options[0] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), mapUri (NULL, LV2_ATOM__Int), &blockLength };
    options[1] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), mapUri (NULL, LV2_ATOM__Int), &blockLength };
    options[2] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, "http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float), mapUri (NULL, LV2_ATOM__Float), &sampleRate };
    options[3] = (LV2_Options_Option) { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL };

    static LV2_Feature mapFeature = { LV2_URID__map, &map };
    static LV2_Feature unmapFeature = { LV2_URID__unmap, &unmap };
    static LV2_Feature optionsFeature = { LV2_OPTIONS__options, options };
    static LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    static LV2_Feature fixedFeature = { LV2_BUF_SIZE__fixedBlockLength, NULL };
    static LV2_Worker_Schedule schedule = { NULL, scheduleWork };
    static LV2_Feature scheduleFeature = { LV2_WORKER__schedule, &schedule };
    static const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &fixedFeature,
                                             &scheduleFeature, NULL };

    host.instance = lilv_plugin_instantiate (plugin, RATE, features);
    if (host.instance == NULL)
    {
        fprintf (stderr, "could not instantiate %s\n", uri);
        return 0;
    }

    worker = (const LV2_Worker_Interface*) lilv_instance_get_extension_data (host.instance, LV2_WORKER__interface);
    workerHandle = lilv_instance_get_handle (host.instance);
    host.sequenceType = mapUri (NULL, LV2_ATOM__Sequence);
    host.chunkType = mapUri (NULL, LV2_ATOM__Chunk);
    LilvNode* audioClass = lilv_new_uri (host.world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri (host.world, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri (host.world, LILV_URI_ATOM_PORT);
    LilvNode* inputClass = lilv_new_uri (host.world, LILV_URI_INPUT_PORT);
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    float* defaults = calloc (numPorts, sizeof (float));
    lilv_plugin_get_port_ranges_float (plugin, NULL, NULL, defaults);

    for (uint32_t p = 0; p < numPorts && p < MAX_PORTS; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const int isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            float* buffer = calloc (BLOCK, sizeof (float));
            if (isInput)
                host.audioIn[host.numAudioIn++] = buffer;
            else
                host.audioOut[host.numAudioOut++] = buffer;
            lilv_instance_connect_port (host.instance, p, buffer);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            host.controls[p] = isnan (defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port (host.instance, p, &host.controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            LV2_Atom_Sequence* sequence = aligned_alloc (64, ATOM_CAPACITY);
            memset (sequence, 0, ATOM_CAPACITY);
            if (isInput)
                host.atomIn[host.numAtomIn++] = sequence;
            else
                host.atomOut[host.numAtomOut++] = sequence;
            lilv_instance_connect_port (host.instance, p, sequence);
        }
        else
        {
            lilv_instance_connect_port (host.instance, p, NULL);
        }
    }

    free (defaults);
    lilv_instance_activate (host.instance);
    return 1;
}

static void closePlugin (void)
{
    lilv_instance_deactivate (host.instance);
    lilv_instance_free (host.instance);
    lilv_world_free (host.world);
    for (int i = 0; i < host.numAudioIn; ++i)
        free (host.audioIn[i]);
    for (int i = 0; i < host.numAudioOut; ++i)
        free (host.audioOut[i]);
    for (int i = 0; i < host.numAtomIn; ++i)
        free (host.atomIn[i]);
    for (int i = 0; i < host.numAtomOut; ++i)
        free (host.atomOut[i]);
    memset (&host, 0, sizeof host);
}

/* Copies one block of material into the inputs (first two get left and right,
   or a mono input gets left; the rest stay silent) and resets the atom ports. */
static void prepareBlock (const float* left, const float* right)
{
    memcpy (host.audioIn[0], left, BLOCK * sizeof (float));
    if (host.numAudioIn > 1)
        memcpy (host.audioIn[1], right, BLOCK * sizeof (float));

    for (int i = 0; i < host.numAtomIn; ++i)
    {
        host.atomIn[i]->atom.size = sizeof (LV2_Atom_Sequence_Body);
        host.atomIn[i]->atom.type = host.sequenceType;
        host.atomIn[i]->body.unit = 0;
        host.atomIn[i]->body.pad = 0;
    }
    for (int i = 0; i < host.numAtomOut; ++i)
    {
        host.atomOut[i]->atom.size = ATOM_CAPACITY - sizeof (LV2_Atom);
        host.atomOut[i]->atom.type = host.chunkType;
    }
}

__attribute__ ((noinline)) void measured_run (void)
{
    lilv_instance_run (host.instance, BLOCK);
}

__attribute__ ((noinline)) void unmeasured_run (void)
{
    lilv_instance_run (host.instance, BLOCK);
}

static double threadSeconds (void)
{
    struct timespec t;
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

/* Processes frames of material; returns CPU ns per frame over the blocks from
   measureFrom on. The clock is read once before and once after that stretch (a
   reading per block would cost more than a sleeping plug-in does), and what the
   host loop costs on its own there, copying the input into the ports, is taken
   off, measured the same way without running the plug-in. */
static double process (const float* left, const float* right, long frames, long measureFrom)
{
    long start = 0;

    for (; start + BLOCK <= frames && start < measureFrom; start += BLOCK)
    {
        prepareBlock (left + start, right + start);
        unmeasured_run();
        if (worker != NULL)
            deliverReplies();
    }

    const long first = start;
    const double before = threadSeconds();

    for (; start + BLOCK <= frames; start += BLOCK)
    {
        prepareBlock (left + start, right + start);
        measured_run();
        if (worker != NULL)
            deliverReplies();
    }

    const double spent = threadSeconds() - before;
    const double hostBefore = threadSeconds();

    for (long s = first; s + BLOCK <= frames; s += BLOCK)
        prepareBlock (left + s, right + s);

    const double hostOnly = threadSeconds() - hostBefore;
    const long measured = start - first;
    return measured > 0 ? 1e9 * (spent - hostOnly) / (double) measured : 0.0;
}

/* Zeroed material whose pages are already there: calloc's untouched pages would
   fault in while the measured blocks read them. */
static float* silentMaterial (long frames)
{
    float* samples = malloc ((size_t) frames * sizeof (float));
    memset (samples, 0, (size_t) frames * sizeof (float));
    return samples;
}

static int compareDoubles (const void* a, const void* b)
{
    const double x = *(const double*) a, y = *(const double*) b;
    return (x > y) - (x < y);
}

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        fprintf (stderr, "usage: lv2bench URI time SECONDS RUNS | lv2bench URI count SECONDS\n");
        return 2;
    }

    const char* uri = argv[1];
    const double seconds = atof (argv[3]);
    const long frames = (long) (seconds * RATE);

    if (strcmp (argv[2], "count") == 0)
    {
        float* left = malloc ((size_t) frames * sizeof (float));
        float* right = malloc ((size_t) frames * sizeof (float));
        makeMusic (left, right, frames);
        if (! openPlugin (uri))
            return 1;
        process (left, right, frames, 0);
        printf ("frames %ld\n", frames / BLOCK * BLOCK);
        return 0;
    }

    if (strcmp (argv[2], "count-silence") == 0)
    {
        const long warmFrames = (long) (10.0 * RATE);
        float* silence = silentMaterial (warmFrames + frames);
        if (! openPlugin (uri))
            return 1;
        process (silence, silence, warmFrames + frames, warmFrames);
        printf ("frames %ld\n", frames / BLOCK * BLOCK);
        return 0;
    }

    /* Music throughout, then music for 2 s followed by silence: the last third of
       the silence is the deep tail, where unflushed denormals would show. Then
       music for 2 s followed by 210 s of silence, of which the last 10 s are
       measured: long after any tail has died and any envelope has come to rest
       (VORNA's slowest, DUCK's detector, takes about 187 s). */
    const int runs = argc > 4 ? atoi (argv[4]) : 5;
    const long tailFrames = (long) (40.0 * RATE);
    const long musicFrames = (long) (2.0 * RATE);
    float* left = malloc ((size_t) (frames > tailFrames ? frames : tailFrames) * sizeof (float));
    float* right = malloc ((size_t) (frames > tailFrames ? frames : tailFrames) * sizeof (float));
    float* tailLeft = silentMaterial (tailFrames);
    float* tailRight = silentMaterial (tailFrames);
    makeMusic (left, right, frames > tailFrames ? frames : tailFrames);
    memcpy (tailLeft, left, (size_t) musicFrames * sizeof (float));
    memcpy (tailRight, right, (size_t) musicFrames * sizeof (float));

    const long silenceFrames = (long) (212.0 * RATE);
    float* silenceLeft = silentMaterial (silenceFrames);
    float* silenceRight = silentMaterial (silenceFrames);
    memcpy (silenceLeft, left, (size_t) musicFrames * sizeof (float));
    memcpy (silenceRight, right, (size_t) musicFrames * sizeof (float));

    double music[64], tail[64], silence[64];
    for (int r = 0; r < runs && r < 64; ++r)
    {
        if (! openPlugin (uri))
            return 1;
        music[r] = process (left, right, frames, (long) (RATE / 2));    /* skip the first half second */
        closePlugin();

        if (! openPlugin (uri))
            return 1;
        tail[r] = process (tailLeft, tailRight, tailFrames, tailFrames * 2 / 3);
        closePlugin();

        if (! openPlugin (uri))
            return 1;
        silence[r] = process (silenceLeft, silenceRight, silenceFrames, silenceFrames - (long) (10.0 * RATE));
        closePlugin();
    }

    qsort (music, (size_t) runs, sizeof (double), compareDoubles);
    qsort (tail, (size_t) runs, sizeof (double), compareDoubles);
    qsort (silence, (size_t) runs, sizeof (double), compareDoubles);
    printf ("music_ns %.2f tail_ns %.2f silence_ns %.2f\n", music[runs / 2], tail[runs / 2], silence[runs / 2]);
    return 0;
}
