// Loads the built VST3 bundle through the VST3 interfaces themselves, as a DAW such as Ardour does:
// its GUI thread is the plug-in's message thread once the plug-in's window is attached with the host's
// run loop, and it holds a lock of its own (not recursive) around state loads, program changes and
// parameter sets that its component handler takes too. A plug-in that calls the host back from inside
// one of those calls freezes such a host for good; here the handler notes the call instead of waiting.
//
// Also: a host that sends a longer block than it announced.
#include <juce_audio_processors/juce_audio_processors.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include "XErrors.h"
#include <dlfcn.h>

#include <mutex>
#include <thread>

using namespace Steinberg;

namespace
{
    juce::String bundlePath()
    {
        const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("KELVO_VST3", {});
        return fromEnv.isNotEmpty() ? fromEnv : juce::String (KELVO_VST3_BUNDLE);
    }

    // FUnknown for a host object that lives on the stack or in a fixture: the plug-in may add and
    // release references, the object's owner decides its lifetime.
    template <typename... Interfaces>
    struct HostObject : Interfaces...
    {
        tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
        {
            return (... || offer<Interfaces> (iid, obj)) ? kResultOk : (*obj = nullptr, kNoInterface);
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        template <typename I>
        bool offer (const TUID iid, void** obj)
        {
            if (FUnknownPrivate::iidEqual (iid, I::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *obj = static_cast<I*> (this);
                return true;
            }

            return false;
        }
    };

    struct Stream final : HostObject<IBStream>
    {
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            const auto n = (int32) std::min<size_t> ((size_t) std::max (0, numBytes), bytes.size() - position);
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
            position += (size_t) n;
            if (numBytesRead != nullptr)
                *numBytesRead = n;
            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            const auto* from = static_cast<const char*> (buffer);
            bytes.resize (std::max (bytes.size(), position + (size_t) numBytes));
            std::memcpy (bytes.data() + position, from, (size_t) numBytes);
            position += (size_t) numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
        {
            const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) bytes.size();
            position = (size_t) juce::jlimit<int64> (0, (int64) bytes.size(), base + pos);
            if (result != nullptr)
                *result = (int64) position;
            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* pos) override
        {
            *pos = (int64) position;
            return kResultOk;
        }

        std::vector<char> bytes;
        size_t position = 0;
    };

    struct Application final : HostObject<Vst::IHostApplication>
    {
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            juce::String ("Locking host").copyToUTF16 ((juce::CharPointer_UTF16::CharType*) name, 128);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kResultFalse;
        }
    };

    // The host's lock, and what the plug-in told the host. A call from the thread that holds the lock
    // would have waited on it for good: it is noted instead. One from another thread waits its turn.
    struct Handler final : HostObject<Vst::IComponentHandler, Vst::IComponentHandler2>
    {
        struct HostLock
        {
            explicit HostLock (Handler& h) : handler (h), lock (h.hostLock) { handler.owner = std::this_thread::get_id(); }
            ~HostLock() { handler.owner = std::thread::id(); }
            Handler& handler;
            std::scoped_lock<std::mutex> lock;
        };

        std::mutex hostLock;
        std::atomic<std::thread::id> owner {};
        std::vector<std::string> callsInsideHostCalls;
        int restartFlagsHeard = 0;
        int dirtyMarks = 0;
        int edits = 0;

        bool enter (const char* what)
        {
            if (owner.load() == std::this_thread::get_id())
            {
                callsInsideHostCalls.emplace_back (what);
                return false;
            }

            const std::scoped_lock wait (hostLock);
            return true;
        }

        tresult PLUGIN_API beginEdit (Vst::ParamID) override { return enter ("beginEdit") ? kResultOk : kResultFalse; }
        tresult PLUGIN_API endEdit (Vst::ParamID) override { return enter ("endEdit") ? kResultOk : kResultFalse; }

        tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override
        {
            if (! enter ("performEdit"))
                return kResultFalse;
            ++edits;
            return kResultOk;
        }

        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            if (! enter ("restartComponent"))
                return kResultFalse;
            restartFlagsHeard |= flags;
            return kResultOk;
        }

        tresult PLUGIN_API setDirty (TBool) override
        {
            if (! enter ("setDirty"))
                return kResultFalse;
            ++dirtyMarks;
            return kResultOk;
        }

        tresult PLUGIN_API requestOpenEditor (FIDString) override { return enter ("requestOpenEditor") ? kResultOk : kResultFalse; }
        tresult PLUGIN_API startGroupEdit() override { return enter ("startGroupEdit") ? kResultOk : kResultFalse; }
        tresult PLUGIN_API finishGroupEdit() override { return enter ("finishGroupEdit") ? kResultOk : kResultFalse; }
    };

    // The plug-in's window frame, which also lends the plug-in the host's run loop: file descriptors
    // and timers the plug-in registers are served by this thread's message loop.
    struct Frame final : HostObject<IPlugFrame, Linux::IRunLoop>
    {
        struct HandlerTimer final : juce::Timer
        {
            explicit HandlerTimer (Linux::ITimerHandler* h) : handler (h) {}
            void timerCallback() override { handler->onTimer(); }
            Linux::ITimerHandler* handler;
        };

        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
        {
            return view != nullptr && newSize != nullptr ? view->onSize (newSize) : kInvalidArgument;
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [handler] (int f) { handler->onFDIsSet (f); });
            fds.emplace_back (handler, fd);
            return kResultOk;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            for (auto it = fds.begin(); it != fds.end();)
            {
                if (it->first == handler)
                {
                    juce::LinuxEventLoop::unregisterFdCallback (it->second);
                    it = fds.erase (it);
                }
                else
                {
                    ++it;
                }
            }

            return kResultOk;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
        {
            timers.push_back (std::make_unique<HandlerTimer> (handler));
            timers.back()->startTimer ((int) ms);
            return kResultOk;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t->handler == handler; }), timers.end());
            return kResultOk;
        }

        std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> fds;
        std::vector<std::unique_ptr<HandlerTimer>> timers;
    };

    template <typename T>
    struct Ref
    {
        Ref() = default;
        Ref (const Ref&) = delete;
        ~Ref() { reset(); }
        void reset()
        {
            if (p != nullptr)
                p->release();
            p = nullptr;
        }
        T* operator->() const { return p; }
        T** put() { return &p; }
        T* p = nullptr;
    };

    void pump (int ms = 150)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // One loaded instance of the plug-in, set up as a DAW sets it up.
    struct Instance
    {
        static constexpr int channels = 2;

        explicit Instance (int maxBlock = 512)
        {
            const auto so = juce::File (bundlePath()).getChildFile ("Contents/x86_64-linux/Kelvo Torvic.so");
            module = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
                return;

            using Entry = bool (*) (void*);
            using GetFactory = IPluginFactory* (*) ();
            if (auto* entry = reinterpret_cast<Entry> (dlsym (module, "ModuleEntry")))
                entry (module);

            auto* getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
            factory.p = getFactory != nullptr ? getFactory() : nullptr;
            if (factory.p == nullptr)
                return;

            for (int32 i = 0; i < factory->countClasses(); ++i)
            {
                PClassInfo info;
                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    factory->createInstance (info.cid, Vst::IComponent::iid, (void**) component.put());
            }

            if (component.p == nullptr)
                return;

            component->initialize (&application);
            TUID controllerId;
            if (component->getControllerClassId (controllerId) == kResultOk)
                factory->createInstance (controllerId, Vst::IEditController::iid, (void**) controller.put());
            if (controller.p == nullptr)
                return;

            controller->initialize (&application);
            component->queryInterface (Vst::IAudioProcessor::iid, (void**) processor.put());
            Ref<Vst::IConnectionPoint> a, b;
            component->queryInterface (Vst::IConnectionPoint::iid, (void**) a.put());
            controller->queryInterface (Vst::IConnectionPoint::iid, (void**) b.put());
            if (a.p != nullptr && b.p != nullptr)
            {
                a->connect (b.p);
                b->connect (a.p);
            }

            controller->setComponentHandler (&handler);

            // The component's state goes to the controller, as hosts do after creating both.
            Stream state;
            component->getState (&state);
            state.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&state);

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info;
                controller->getParameterInfo (i, info);
                params[juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title))] = info.id;
            }

            {
                const Handler::HostLock lock (handler);
                Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, 48000.0 };
                processor->setupProcessing (setup);
                component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
                component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
                component->setActive (true);
                processor->setProcessing (true);
            }
        }

        ~Instance()
        {
            closeWindow();
            if (processor.p != nullptr)
            {
                processor->setProcessing (false);
                component->setActive (false);
            }
            if (controller.p != nullptr)
            {
                controller->setComponentHandler (nullptr);
                controller->terminate();
            }
            if (component.p != nullptr)
                component->terminate();
            processor.reset();
            controller.reset();
            component.reset();
            factory.reset();
            // Messages the plug-in posted to itself are served before its library goes.
            pump (50);
            if (module != nullptr)
                if (auto* exit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
                    exit();
        }

        bool isLoaded() const { return processor.p != nullptr && controller.p != nullptr; }

        // Attaches the plug-in's window to a window of the host's: from then on the host's thread is
        // the plug-in's message thread.
        bool openWindow()
        {
            window = std::make_unique<juce::Component>();
            window->setBounds (0, 0, 900, 820);
            window->addToDesktop (0);
            window->setVisible (true);
            view.p = controller->createView (Vst::ViewType::kEditor);
            if (view.p == nullptr)
                return false;
            view->setFrame (&frame);
            const auto ok = view->attached (window->getWindowHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
            pump (300);
            return ok;
        }

        void closeWindow()
        {
            if (view.p != nullptr)
            {
                view->removed();
                view->setFrame (nullptr);
                view.reset();
                pump (50);
            }
            window.reset();
        }

        Vst::ParamID id (const char* title) const
        {
            const auto it = params.find (title);
            return it != params.end() ? it->second : Vst::ParamID (-1);
        }

        Vst::ParamValue valueForText (const char* title, const char* text) const
        {
            Vst::String128 s {};
            juce::String (text).copyToUTF16 ((juce::CharPointer_UTF16::CharType*) s, sizeof (s));
            Vst::ParamValue v = -1;
            controller->getParamValueByString (id (title), s, v);
            return v;
        }

        juce::String text (const char* title) const
        {
            Vst::String128 s {};
            controller->getParamStringByValue (id (title), controller->getParamNormalized (id (title)), s);
            return juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) s));
        }

        // The host's calls, each under the host's lock, as Ardour makes them.
        void setParameter (const char* title, Vst::ParamValue v)
        {
            const Handler::HostLock lock (handler);
            controller->setParamNormalized (id (title), v);
        }

        void chooseProgram (int index)
        {
            const auto programId = id ("Program");
            Vst::ParameterInfo info {};
            for (int32 i = 0; i < controller->getParameterCount(); ++i)
                if (controller->getParameterInfo (i, info) == kResultOk && info.id == programId)
                    break;
            setParameter ("Program", (Vst::ParamValue) index / (Vst::ParamValue) std::max (1, info.stepCount));
        }

        std::vector<char> saveState()
        {
            Stream s;
            const Handler::HostLock lock (handler);
            component->getState (&s);
            return s.bytes;
        }

        void loadState (const std::vector<char>& bytes)
        {
            Stream s;
            s.bytes = bytes;
            const Handler::HostLock lock (handler);
            component->setState (&s);
            s.seek (0, IBStream::kIBSeekSet, nullptr);
            controller->setComponentState (&s);
        }

        // Processes `numSamples` of `input` (both channels alike) in one call.
        std::vector<float> process (const std::vector<float>& input)
        {
            const auto n = (int) input.size();
            std::vector<float> inL (input), inR (input), sideL ((size_t) n), sideR ((size_t) n), outL ((size_t) n), outR ((size_t) n);
            float* mainIn[] { inL.data(), inR.data() };
            float* sideIn[] { sideL.data(), sideR.data() };
            float* mainOut[] { outL.data(), outR.data() };
            Vst::AudioBusBuffers ins[2] {}, outs[1] {};
            ins[0].numChannels = 2;
            ins[0].channelBuffers32 = mainIn;
            ins[1].numChannels = 2;
            ins[1].channelBuffers32 = sideIn;
            outs[0].numChannels = 2;
            outs[0].channelBuffers32 = mainOut;

            Vst::ProcessData data;
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = n;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = ins;
            data.outputs = outs;
            processor->process (data);
            return outL;
        }

        void* module = nullptr;
        Application application;
        Handler handler;
        Frame frame;
        Ref<IPluginFactory> factory;
        Ref<Vst::IComponent> component;
        Ref<Vst::IEditController> controller;
        Ref<Vst::IAudioProcessor> processor;
        Ref<IPlugView> view;
        std::unique_ptr<juce::Component> window;
        std::map<juce::String, Vst::ParamID> params;
    };

    juce::String listed (const std::vector<std::string>& calls)
    {
        juce::StringArray s;
        for (auto& c : calls)
            s.add (c);
        return s.joinIntoString (", ");
    }

    bool hasDisplay()
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return false;

        kelvo::testhost::carryOnPastXErrors();

        return true;
    }

    // A user's mouse or keys in the real window, through the X server; the host's loop runs meanwhile.
    void xdotool (const juce::String& args)
    {
        juce::ChildProcess p;
        ASSERT_TRUE (p.start ("xdotool " + args)) << args;
        while (p.isRunning())
            pump (20);
    }
} // namespace

// Program changes and state loads from the host's GUI thread, with the plug-in's window open: each case
// with and without a change of Lookahead (which changes the latency the plug-in reports). Nothing may
// reach the host while its call runs; the new latency and values reach it once the call has returned.
TEST (LockingHost, NothingCallsBackIntoTheHostFromInsideItsCalls)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    Instance plugin;
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (plugin.openWindow());
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    // Two saved states that differ in Lookahead (and so in latency) and in the curve-independent gain.
    plugin.setParameter ("Lookahead", plugin.valueForText ("Lookahead", "0"));
    pump();
    const auto atZero = plugin.saveState();
    plugin.setParameter ("Lookahead", plugin.valueForText ("Lookahead", "32"));
    pump();
    const auto at32 = plugin.saveState();
    const auto latencyAt32 = plugin.processor->getLatencySamples();

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool latencyChanges;
    };

    // "Transient Bite" brings a 1 ms lookahead, "Decay Bloom" none; the Lookahead set is the host's own
    // parameter change.
    const Case cases[] = {
        { "program with a new lookahead", [&] { plugin.loadState (atZero); pump(); plugin.chooseProgram (1); }, true },
        { "program with the same lookahead", [&] { plugin.loadState (atZero); pump(); plugin.chooseProgram (2); }, false },
        { "state with a new lookahead", [&] { plugin.loadState (at32); }, true },
        { "state with the same lookahead", [&] { plugin.loadState (at32); }, false },
        { "lookahead set by the host", [&] { plugin.setParameter ("Lookahead", plugin.valueForText ("Lookahead", "5")); }, true },
    };

    for (const auto& c : cases)
    {
        plugin.handler.callsInsideHostCalls.clear();
        const auto latencyBefore = plugin.processor->getLatencySamples();
        plugin.handler.restartFlagsHeard = 0;
        c.act();
        pump();

        EXPECT_TRUE (plugin.handler.callsInsideHostCalls.empty())
            << c.what << ": called back from inside the host's call: " << listed (plugin.handler.callsInsideHostCalls);

        if (c.latencyChanges)
        {
            EXPECT_NE (plugin.processor->getLatencySamples(), latencyBefore) << c.what;
            EXPECT_NE (plugin.handler.restartFlagsHeard & Vst::kLatencyChanged, 0) << c.what << ": the host never heard of the new latency";
        }
    }

    EXPECT_EQ (plugin.text ("Lookahead"), "5.0 ms");
    EXPECT_LT (plugin.processor->getLatencySamples(), latencyAt32);
}

// Ardour saves the program last chosen beside the plug-in's state and, on reopening, sends that program
// again after restoring the state. What the user changed after choosing the program must survive.
TEST (LockingHost, AReopenedProjectKeepsWhatWasChangedAfterAProgram)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    std::vector<char> saved;

    {
        Instance first;
        ASSERT_TRUE (first.isLoaded());
        ASSERT_TRUE (first.openWindow());
        first.chooseProgram (1); // "Transient Bite": Output Gain -2 dB
        pump();
        ASSERT_EQ (first.text ("Output Gain"), "-2.0 dB");
        first.setParameter ("Output Gain", first.valueForText ("Output Gain", "19.2"));
        pump();
        ASSERT_EQ (first.text ("Output Gain"), "19.2 dB");
        saved = first.saveState();
    }

    Instance reopened;
    ASSERT_TRUE (reopened.isLoaded());
    ASSERT_TRUE (reopened.openWindow());
    reopened.loadState (saved);
    reopened.chooseProgram (1);
    pump();
    EXPECT_EQ (reopened.text ("Output Gain"), "19.2 dB");
    EXPECT_EQ (reopened.text ("Drive Mode"), "Hard Clip") << "the program's other values stay too";

    // Choosing another program afterwards still loads it.
    reopened.chooseProgram (0);
    pump();
    EXPECT_EQ (reopened.text ("Output Gain"), "0.0 dB");
}

// A block longer than the host announced (a breach of the VST3 contract) must not overrun the wrapper's
// buffers; it sounds as the same samples sent in announced blocks would. The sanitizer build runs this too.
TEST (LockingHost, ABlockLongerThanAnnouncedIsProcessedInPieces)
{
    Instance whole (256), pieces (256);
    ASSERT_TRUE (whole.isLoaded() && pieces.isLoaded());

    for (auto* p : { &whole, &pieces })
        p->setParameter ("Drive Mode", p->valueForText ("Drive Mode", "Hard Clip"));

    std::vector<float> input (2048);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.8f * std::sin (0.05f * (float) i) * std::min (1.0f, (float) i / 700.0f);

    const auto out = whole.process (input);
    std::vector<float> expected;
    for (size_t at = 0; at < input.size(); at += 256)
    {
        const auto part = pieces.process ({ input.begin() + (long) at, input.begin() + (long) at + 256 });
        expected.insert (expected.end(), part.begin(), part.end());
    }

    ASSERT_EQ (out.size(), expected.size());
    float largest = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < out.size(); ++i)
    {
        largest = std::max (largest, std::abs (out[i]));
        difference = std::max (difference, std::abs (out[i] - expected[i]));
    }

    EXPECT_GT (largest, 0.1f);
    EXPECT_EQ (difference, 0.0f);
}

// What marks the host's project modified: every change the user makes in the plug-in's window, and
// nothing else (a fresh instance, a restored project, the host's own parameter sets). The user's
// changes are made as a user makes them: with the mouse and the keyboard, in the real window.
TEST (LockingHost, OnlyTheUsersChangesMarkTheProjectModified)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    Instance plugin;
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (plugin.openWindow());

    // A state with another curve: a program's, saved by another instance.
    std::vector<char> otherCurve;
    {
        Instance other;
        ASSERT_TRUE (other.isLoaded());
        other.chooseProgram (2);
        pump();
        otherCurve = other.saveState();
    }
    const auto own = plugin.saveState();

    const auto user = [] (const char* args) { return [args] { xdotool (args); }; };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool reports;
    };

    // The window is at the screen's top left at its design size: the curve editor spans x 240..900,
    // y 92..745, and its top left corner is empty space under the default curve.
    const Case cases[] = {
        { "a fresh instance with its window open", [] {}, false },
        { "restoring its own state", [&] { plugin.loadState (own); }, false },
        { "restoring a state with another curve", [&] { plugin.loadState (otherCurve); }, false },
        { "the host setting a parameter", [&] { plugin.setParameter ("Dry/Wet", 0.5); }, false },
        { "restoring the first state again", [&] { plugin.loadState (own); }, false },
        { "a double click that adds a node", user ("mousemove 300 150 click --repeat 2 --delay 80 1"), true },
        { "Ctrl+Z", user ("key ctrl+z"), true },
        { "Ctrl+Shift+Z", user ("key ctrl+shift+z"), true },
    };

    for (const auto& c : cases)
    {
        pump (300);
        plugin.handler.dirtyMarks = 0;
        plugin.handler.callsInsideHostCalls.clear();
        c.act();
        pump (300);
        // The user's input reaches the window through the display server, later on a busy machine.
        for (int waited = 0; c.reports && plugin.handler.dirtyMarks < 1 && waited < 5000; waited += 100)
            pump (100);

        if (c.reports)
            EXPECT_GE (plugin.handler.dirtyMarks, 1) << c.what << " does not mark the project modified";
        else
            EXPECT_EQ (plugin.handler.dirtyMarks, 0) << c.what << " marks the project modified";

        EXPECT_TRUE (plugin.handler.callsInsideHostCalls.empty()) << c.what << ": " << listed (plugin.handler.callsInsideHostCalls);
    }
}

// The A and B buttons in the real window, clicked as a user clicks them: each switch reaches the host as
// edits of the parameters that change (its automation lanes and undo follow them), marks the project
// modified, and calls nothing back into the host from inside its own calls.
TEST (LockingHost, ABClicksInTheWindowReachTheHost)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display";

    Instance plugin;
    ASSERT_TRUE (plugin.isLoaded());
    ASSERT_TRUE (plugin.openWindow());

    // A holds what the host set; B, never touched, holds the defaults.
    plugin.setParameter ("Dry/Wet", plugin.valueForText ("Dry/Wet", "40"));
    pump (300);
    ASSERT_NEAR (plugin.text ("Dry/Wet").getFloatValue(), 40.0f, 0.05f);

    // The window is at the screen's top left at its design size; A and B sit right of the name.
    struct Click
    {
        const char* what;
        const char* where;
        float dryWet;
    };
    const Click clicks[] = { { "B", "mousemove 102 37 click 1", 100.0f }, { "A", "mousemove 86 37 click 1", 40.0f } };

    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.what);
        plugin.handler.edits = 0;
        plugin.handler.dirtyMarks = 0;
        plugin.handler.callsInsideHostCalls.clear();

        xdotool (c.where);
        pump (400);

        EXPECT_NEAR (plugin.text ("Dry/Wet").getFloatValue(), c.dryWet, 0.05f);
        EXPECT_GE (plugin.handler.edits, 1) << "the switch reached the host as no edit";
        EXPECT_GE (plugin.handler.dirtyMarks, 1) << "the switch does not mark the project modified";
        EXPECT_TRUE (plugin.handler.callsInsideHostCalls.empty()) << listed (plugin.handler.callsInsideHostCalls);
    }
}
