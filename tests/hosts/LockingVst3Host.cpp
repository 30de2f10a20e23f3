// The built VST3 in a host that, like Ardour 7.3, holds a lock of its own (not a
// recursive one) across each call into the plug-in and takes the same lock in
// each callback the plug-in makes. A plug-in that calls back into the host
// before its own call has returned hangs such a host for good; this host waits
// a few seconds instead and reports the callback. Written on Steinberg's
// interfaces directly, because JUCE's hosting has no lock of its own to hold.
#define INIT_CLASS_IID // this file defines the interfaces' identifiers
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "tests/hosts/PresetTable.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
// The wait that callback allows for the host's lock. tryLockFor turns it into 3 added seconds and
// 0 added nanoseconds.
constexpr int callbackLockLimitMs = 3000; // a callback that waits longer has deadlocked
// The limit waitUntil gets after each preset load. At one poll every 10 ms, that is about 500
// checks before the test gives up on a restartComponent.
constexpr int restartLimitMs = 5000; // the deferred news of a load arrives within this

/** A lock that is not recursive, as Glib's mutex in Ardour: taking it again on
    the thread that holds it blocks. A semaphore, so that the wait can end. */
class HostLock
{
public:
    // The count starts at 1, so one holder at a time. A pshared argument of 0 shares the semaphore
    // only among this process's threads.
    HostLock() { sem_init (&semaphore, 0, 1); }
    ~HostLock() { sem_destroy (&semaphore); }

    // Blocks with no limit, even on the thread that already holds it. The test's locked wrapper
    // uses this, while callbacks use tryLockFor so that a self-wait ends.
    void lock() { sem_wait (&semaphore); }
    void unlock() { sem_post (&semaphore); }

    // sem_timedwait takes an absolute CLOCK_REALTIME deadline, so the relative limit is added to
    // the current time. For example, ms 1500 at a current tv_nsec of 700000000 gives tv_sec + 1
    // and tv_nsec 1200000000, which the carry below turns into tv_sec + 2 and tv_nsec 200000000.
    bool tryLockFor (int ms)
    {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        until.tv_sec += ms / 1000;
        until.tv_nsec += (ms % 1000) * 1000000L;
        // The carry is needed because sem_timedwait rejects a tv_nsec of one second or more.
        if (until.tv_nsec >= 1000000000L)
        {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        // An interrupted wait retries against the same absolute deadline, so signals never
        // lengthen it. Any other failure, including a timeout, returns false without the semaphore
        // taken.
        while (sem_timedwait (&semaphore, &until) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }

private:
    sem_t semaphore;
};

/** Objects of this host live as long as the test: counting references is moot. */
#define VORNA_STATIC_REFCOUNT                                                                                                              \
    uint32 PLUGIN_API addRef() override                                                                                                    \
    {                                                                                                                                      \
        return 1;                                                                                                                          \
    }                                                                                                                                      \
    uint32 PLUGIN_API release() override                                                                                                   \
    {                                                                                                                                      \
        return 1;                                                                                                                          \
    }

/** The host's side of the controller: every callback takes the host's lock. */
class LockingHandler final : public Vst::IComponentHandler
{
public:
    // Only a reference is kept, so the HostLock must outlive the handler. In the test it is
    // declared first.
    explicit LockingHandler (HostLock& l)
        : hostLock (l)
    {
    }

    // Answers FUnknown and IComponentHandler only, clearing obj otherwise. No addRef is needed
    // because the counts are fixed.
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Vst::IComponentHandler::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    VORNA_STATIC_REFCOUNT

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return callback ("beginEdit", 0); }
    // The edit callbacks pass 0 as flags, so their reports read "flags 0". Only restartComponent
    // carries real flags.
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return callback ("performEdit", 0); }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return callback ("endEdit", 0); }
    tresult PLUGIN_API restartComponent (int32 flags) override { return callback ("restartComponent", flags); }

    /** The call into the plug-in under way, for the report. */
    void setCurrentCall (const std::string& call)
    {
        // The record mutex is taken here and in callback, so a report is never built from a
        // currentCall that is being changed.
        const std::lock_guard<std::mutex> guard (record);
        currentCall = call;
    }

    // Returns a copy made under the mutex, so the caller can read it while callbacks keep
    // appending.
    std::vector<std::string> deadlocks() const
    {
        const std::lock_guard<std::mutex> guard (record);
        return deadlocked;
    }

    /** How many restartComponent calls with all of these flags arrived so far. */
    int restartsWith (int32 flags) const
    {
        // An entry counts when it has every bit in flags, and it may have others too. A flags
        // value of 0 matches every entry, which is how restartsWith (0) counts all restarts.
        const std::lock_guard<std::mutex> guard (record);
        int count = 0;
        for (const auto f : restartFlags)
            count += (f & flags) == flags ? 1 : 0;
        return count;
    }

private:
    // Takes and at once releases the host's lock, as the modelled host does around each callback.
    // When the lock is held by a call into the plug-in that has not returned, the wait runs out
    // after callbackLockLimitMs. The callback name, its flags and the call under way are then
    // recorded, and kResultFalse goes back so the plug-in carries on and the test can report
    // instead of hanging.
    tresult callback (const char* name, int32 flags)
    {
        if (! hostLock.tryLockFor (callbackLockLimitMs))
        {
            const std::lock_guard<std::mutex> guard (record);
            // The entry reads, for instance, "restartComponent (flags N) during setState and
            // setComponentState of <preset>".
            deadlocked.push_back (std::string (name) + " (flags " + std::to_string (flags) + ") during " + currentCall);
            return kResultFalse;
        }
        {
            const std::lock_guard<std::mutex> guard (record);
            // Only restartComponent's flags are kept; the edit callbacks leave nothing behind once
            // they get the lock.
            if (std::strcmp (name, "restartComponent") == 0)
                restartFlags.push_back (flags);
        }
        // Released before returning, so the next locked call from the test can take the lock
        // again.
        hostLock.unlock();
        return kResultOk;
    }

    HostLock& hostLock;
    // Mutable so that the const readers can lock it. It guards currentCall, deadlocked and
    // restartFlags, and it is separate from hostLock, so bookkeeping never waits on the host's
    // lock.
    mutable std::mutex record;
    std::string currentCall;
    std::vector<std::string> deadlocked;
    std::vector<int32> restartFlags;
};

// Passed to both initialize calls. It supplies a name and refuses createInstance, so any object
// the plug-in asks the host to make comes back null with kNotImplemented.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Vst::IHostApplication::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    VORNA_STATIC_REFCOUNT

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        // The array holds 17 characters plus the terminating zero, 36 bytes in all. The memcpy
        // copies the terminator too, well inside String128's 128 units.
        const char16_t text[] = u"Locking test host";
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
};

/** A stream over bytes in memory. */
class MemoryStream final : public IBStream
{
public:
    // Takes the bytes by value and moves them in. position starts at 0, so a new stream reads from
    // its first byte.
    explicit MemoryStream (std::vector<char> b = {})
        : bytes (std::move (b))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, IBStream::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    VORNA_STATIC_REFCOUNT

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The count is clamped to what remains. With 100 bytes, position 90 and a request for 20,
        // n is 10. At the end n is 0, yet kResultOk is still returned, so readers detect the end
        // through numBytesRead.
        const auto n = std::max<int64> (0, std::min<int64> (numBytes, static_cast<int64> (bytes.size()) - position));
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = static_cast<int32> (n);
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Writing grows the vector to fit and overwrites from position. For example, 10 bytes at
        // position 95 of 100 leave 105 bytes.
        if (static_cast<size_t> (position + numBytes) > bytes.size())
            bytes.resize (static_cast<size_t> (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // kIBSeekSet counts from 0, kIBSeekCur from position, and any other mode from the end. The
        // result is clamped to the range from 0 to size, so a seek past the end lands on the end.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
        position = std::max<int64> (0, std::min<int64> (base + pos, static_cast<int64> (bytes.size())));
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

private:
    std::vector<char> bytes;
    // Shared by read, write and seek. The test rewinds it with seek between the component's read
    // and the controller's read.
    int64 position = 0;
};

/** A .vstpreset's chunk ("Comp" for the component's state), or nothing. */
std::vector<char> presetChunk (const juce::File& file, const char* id)
{
    // Anything unreadable, shorter than the 48-byte header parsed here, or not starting with
    // "VST3" gives an empty chunk. The caller treats empty as "no such chunk".
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 48 || std::memcmp (data.getData(), "VST3", 4) != 0)
        return {};
    const auto* bytes = static_cast<const char*> (data.getData());
    // Copies sizeof (value) bytes at the offset into a value of the second argument's type. memcpy
    // avoids unaligned reads, and the bytes are taken in the machine's byte order.
    const auto readInt = [&] (size_t at, auto value)
    {
        std::memcpy (&value, bytes + at, sizeof (value));
        return value;
    };
    // The int64 at byte 40 is the offset of the chunk list. The list starts with "List", has an
    // int32 count at +4, and has its entries from +8.
    const auto list = static_cast<size_t> (readInt (40, int64 {}));
    if (list + 8 > data.getSize() || std::memcmp (bytes + list, "List", 4) != 0)
        return {};
    const auto count = readInt (list + 4, int32 {});
    for (int32 i = 0; i < count; ++i)
    {
        // Each entry is 20 bytes: a 4-byte id, an int64 offset at +4 and an int64 size at +12. For
        // a list at 1000, entry 2 starts at 1000 + 8 + 40 = 1048.
        const auto entry = list + 8 + static_cast<size_t> (i) * 20;
        if (entry + 20 > data.getSize())
            return {};
        const auto offset = static_cast<size_t> (readInt (entry + 4, int64 {}));
        const auto size = static_cast<size_t> (readInt (entry + 12, int64 {}));
        // The first entry with the wanted id and a range inside the file is returned as a copy. An
        // id match whose range runs past the file is passed over, while a table cut short ends the
        // search with nothing.
        if (std::memcmp (bytes + entry, id, 4) == 0 && offset + size <= data.getSize())
            return { bytes + offset, bytes + offset + size };
    }
    return {};
}

juce::String fromString128 (const Vst::String128 text)
{
    // Reads the UTF-16 units up to their terminating zero.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** The built bundle, or another build's (VORNA_VST3_BUNDLE) to compare with. */
juce::File bundle()
{
    // The environment variable wins whenever it is set and not empty; otherwise the path built
    // into the test is used.
    const auto other = juce::SystemStats::getEnvironmentVariable ("VORNA_VST3_BUNDLE", {});
    return juce::File (other.isNotEmpty() ? other : juce::String (VORNA_VST3_PATH));
}

/** The built plug-in, loaded as a Linux VST3 host loads a module. */
class Vst3Module
{
public:
    Vst3Module()
    {
        const auto binary = bundle().getChildFile ("Contents/x86_64-linux/VORNA.so");
        // RTLD_NOW makes an unresolved symbol fail here rather than later in a call. RTLD_LOCAL
        // keeps the plug-in's symbols out of later lookups.
        handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        // ModuleEntry must exist and succeed before the factory is fetched. Otherwise factory
        // stays null, and the test's ASSERT reports the bundle path.
        if (auto* entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry")); entry == nullptr || ! entry (handle))
            return;
        if (auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory")))
            factory = getFactory();
    }

    // Releases the factory first, then calls ModuleExit, and only when dlopen succeeded.
    ~Vst3Module()
    {
        if (factory != nullptr)
            factory->release();
        if (auto* exit = handle != nullptr ? reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")) : nullptr)
            exit();
        // Left loaded: JUCE's threads may still be winding down.
    }

    IPluginFactory* factory = nullptr;

private:
    void* handle = nullptr;
};

// Checks the condition before the deadline, so a condition that is already true returns true at
// once. A steady clock keeps the limit immune to wall-clock changes.
bool waitUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return true;
}
} // namespace

TEST (AHostThatLocksAroundEachCall, LoadsEveryFactoryPresetWithoutDeadlockAndThenSeesItsValues)
{
    const auto table = presettable::read();
    ASSERT_FALSE (table.empty());

    // Declared before the plug-in's objects and the handler. The module's destructor runs at the
    // test's end, after every interface has been released.
    Vst3Module module;
    ASSERT_NE (module.factory, nullptr) << "cannot load " << bundle().getFullPathName();

    HostLock hostLock;
    LockingHandler handler (hostLock);
    HostApplication application;

    // Each call into the plug-in holds the host's lock, as Ardour's do.
    const auto locked = [&] (const std::string& call, const std::function<void()>& body)
    {
        // Set before locking, so a callback that times out names the call in progress.
        handler.setCurrentCall (call);
        hostLock.lock();
        body();
        hostLock.unlock();
    };

    Vst::IComponent* component = nullptr;
    // Takes the first class in the audio effect category; the loop stops as soon as a component
    // exists.
    for (int32 i = 0; i < module.factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info {};
        if (module.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }
    ASSERT_NE (component, nullptr);
    // The component's initialize goes under the lock, like every other call into the plug-in.
    locked ("initialize", [&] { component->initialize (&application); });

    TUID controllerId {};
    Vst::IEditController* controller = nullptr;
    // The controller is a separate object, made from the class ID the component reports.
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
    ASSERT_NE (controller, nullptr);

    Vst::IConnectionPoint *componentPoint = nullptr, *controllerPoint = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
    controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
    component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr && processor != nullptr);

    // Both connections are needed so that component and controller can send each other messages.
    // The handler is set inside the same locked call, so any callback it triggers meets a held
    // lock.
    locked ("the controller's initialize, connect and setComponentHandler",
            [&]
            {
                controller->initialize (&application);
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
                controller->setComponentHandler (&handler);
            });
    locked ("setupProcessing and setActive",
            [&]
            {
                // Realtime processing, 32-bit float samples, blocks of at most 512 samples, at 48
                // kHz.
                Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, 48000.0 };
                processor->setupProcessing (setup);
                component->setActive (true);
            });

    // Keyed by parameter title, so a preset setting maps through displayNames to its ID. Duplicate
    // titles keep the last ID.
    std::map<juce::String, Vst::ParamID> ids;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (i, info) == kResultOk)
            ids[fromString128 (info.title)] = info.id;
    }

    for (const auto& preset : table)
    {
        // Only the component's chunk is taken, and those same bytes go to both component and
        // controller.
        auto state = presetChunk (juce::File (VORNA_VST3_PRESET_DIR).getChildFile (preset.name + ".vstpreset"), "Comp");
        ASSERT_FALSE (state.empty()) << preset.name;
        // Counted before the load, so the wait below accepts only a restart that arrives after it.
        const auto restartsBefore = handler.restartsWith (Vst::kParamValuesChanged);

        // What a host's preset menu does: the component's state, then the same
        // bytes to the controller.
        MemoryStream stream (std::move (state));
        locked ("setState and setComponentState of " + preset.name.toStdString(),
                [&]
                {
                    component->setState (&stream);
                    // Rewinds the stream between the two reads. Without it, the controller would
                    // start at the end and read no bytes.
                    stream.seek (0, IBStream::kIBSeekSet, nullptr);
                    controller->setComponentState (&stream);
                });
        // Any callback made from inside setState or setComponentState met the held lock and timed
        // out, so it is recorded by now.
        ASSERT_TRUE (handler.deadlocks().empty()) << "a callback waited for the host's lock:\n  " << handler.deadlocks().front();

        // The host is told once it is free to listen.
        EXPECT_TRUE (waitUntil ([&] { return handler.restartsWith (Vst::kParamValuesChanged) > restartsBefore; }, restartLimitMs))
            << preset.name << ": no restartComponent (kParamValuesChanged) within " << restartLimitMs << " ms";

        // The values are read under the lock, as a host refreshing its view would.
        locked ("reading values",
                [&]
                {
                    for (const auto& setting : preset.settings)
                    {
                        // at() throws when a setting has no display name, or when that title is
                        // not among the controller's parameters.
                        const auto id = ids.at (presettable::displayNames.at (setting.name.toString()));
                        const auto text = presettable::text (setting.value);
                        // A normalized value lies between 0 and 1. If the text is not converted
                        // and expected keeps -1, the comparison cannot pass.
                        Vst::ParamValue expected = -1;
                        controller->getParamValueByString (id, reinterpret_cast<Vst::TChar*> (text.toUTF16().getAddress()), expected);
                        EXPECT_NEAR (controller->getParamNormalized (id), expected, 1.0e-6)
                            << preset.name << ": " << setting.name.toString() << " should be " << text;
                    }
                });
    }

    // The host's own changes, as a user's move of a control in its generic view.
    locked ("setParamNormalized",
            [&]
            {
                // Every parameter is set to 0.25 under the lock. Any callback this raises must not
                // wait.
                for (const auto& [name, id] : ids)
                    controller->setParamNormalized (id, 0.25);
            });
    MemoryStream saved;
    // saved starts empty and grows as getState writes into it.
    locked ("getState", [&] { component->getState (&saved); });

    // A load whose news is still on its way when the host closes the plug-in: the
    // news must die with the controller, not reach a handler that has gone.
    MemoryStream lastLoad (presetChunk (juce::File (VORNA_VST3_PRESET_DIR).getChildFile (table.front().name + ".vstpreset"), "Comp"));
    // A last preset is loaded just before teardown, so its deferred restart may still be pending
    // when the controller is released.
    locked ("a last load",
            [&]
            {
                component->setState (&lastLoad);
                lastLoad.seek (0, IBStream::kIBSeekSet, nullptr);
                controller->setComponentState (&lastLoad);
            });
    // Teardown runs outside locked: deactivate, disconnect both ways, terminate the controller
    // then the component, then release every interface obtained.
    component->setActive (false);
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    controller->terminate();
    component->terminate();
    processor->release();
    componentPoint->release();
    controllerPoint->release();
    controller->release();
    component->release();
    // Flags of 0 match every recorded restart, so this is the total so far.
    const auto restartsAtClose = handler.restartsWith (0); // all of them
    // Half a second for a deferred restart to turn up. The total must not change in that time.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (handler.restartsWith (0), restartsAtClose) << "a restartComponent arrived after the controller was released";

    // This is the only deadlock check covering setParamNormalized, getState and the last load.
    EXPECT_TRUE (handler.deadlocks().empty()) << "a callback waited for the host's lock:\n  " << handler.deadlocks().front();
}
