#pragma once

#include "documents/Project.h"
#include "documents/SetList.h"
#include "documents/SongState.h"
#include "engine/AudioEngine.h"
#include "engine/TakeExport.h"
#include "controller/JobPool.h"
#include "controller/KeyboardHooks.h"
#include "controller/MainSettings.h"
#include "controller/MainTakes.h"
#include "panels/KeyBindings.h"
#include "panels/Overlay.h"
#include "panels/PickerLists.h"
#include "panels/PluginPicker.h"
#include "plugins/PluginCatalog.h"
#include "plugins/PluginWindow.h"
#include "setlist/SetSongPanel.h"
#include "setlist/SetView.h"
#include "setlist/SetViewState.h"
#include "song/BeatAnalysis.h"
#include "song/BeatGrid.h"
#include "song/Song.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/SlotCard.h"
#include "ui/Waveform.h"
#include "ui/Widgets.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>

/*  The application's one controller: the component the scaled content shows
    at the design size of 920 x 552. It owns the look-and-feel, the format
    managers, the settings file, the audio engine, the plug-in catalog, every
    widget of the main window, the overlay and the plug-in picker, the plug-in
    windows, the set list and its page, and four job pools of one thread each.

    Owned by the scaled content (in tests, by the test). Everything here runs
    on the message thread; background jobs report back only through posted
    calls that check the alive token (postCall), and the audio thread is
    reached only through the engine's operations and atomics.

    One class over several files, one per concern (MainComponent.cpp holds
    construction, destruction and posted calls; MainLayout.cpp, MainTimer.cpp,
    MainControls.cpp, MainOverlay.cpp and the others hold the rest). One
    concern reaches another only through the operations declared below.
*/
namespace vn
{
class SettingsDialog;
class KeyboardHooks;

/** How the main component is built. The program uses the defaults; tests run
    without an audio device and point the plug-in scan at folders of their own
    (an empty list scans nothing and starts no child). */
struct MainComponentOptions
{
    bool runsWithAudio = true;     ///< open the audio device from the settings
    PluginScanSetup scanSetup;     ///< where the catalog's scan looks
    int takeExportWaitMs = 20000;  ///< how long a quit waits for a take export
};

class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    using Options = MainComponentOptions;

    /** Builds everything in order and starts the 33 ms timer last. The
        settings, session and catalog files live in settingsFolder, which is
        created when missing. */
    explicit MainComponent (const juce::File& settingsFolder, Options options = {});

    /** Stops the timer, cancels and waits for the jobs, saves, then takes the
        audio device and the plug-ins down before the members go. */
    ~MainComponent() override;

    /** The design size; every position of the main page is in these pixels. */
    static constexpr int designWidth = 920;
    static constexpr int designHeight = 552;

    /** The three texts several concerns share: " · ", "…", and the slot card's
        text for a plug-in that was loading when the last run ended. */
    static const juce::String separator;
    static const juce::String ellipsis;
    static const juce::String notReloadedText;

    //==============================================================================
    // Construction, destruction, posted calls (MainComponent.cpp)

    /** Posts call to the message loop; it runs only if this component still
        exists then. Every job result and every deferred call goes through here. */
    void postCall (std::function<void()> call);

    /** The token posted calls and jobs hold; expired once destruction began. */
    std::weak_ptr<std::atomic<bool>> getAliveToken() const { return aliveToken; }

    /** The engine's device changed (its onDeviceChange). */
    void handleDeviceChange();

    const Options& getOptions() const noexcept { return options; }

    /** The PLAYBACK card, where the song page and the set page take turns. */
    static juce::Rectangle<int> getContentArea() noexcept { return { 20, 64, 880, 150 }; }

    /** The song page's components that the set page hides: the file button,
        the waveform, the five transport buttons and the four buttons at the
        right end of their row. */
    std::array<juce::Component*, 11> getSongPageComponents() noexcept
    {
        return { &fileButton, &waveform, &toStartButton, &playButton, &stopButton, &loopButton,
                 &returnButton, &tempoChip, &countInButton, &clickButton, &countInSettingsButton };
    }

    //==============================================================================
    // Settings (MainComponent.cpp; keys and limits in MainSettings.h)

    /** Writes the device state, key texts, global keys, include-playback,
        recent files and project name, and saves the file when it changed. */
    void saveSettings();

    /** The UI scale, clamped to 0.75..2; stored as "size" (scale / 1.25),
        and the legacy "scale" key is removed. */
    void setScale (double newScale);
    double getScale() const noexcept { return scale; }

    SettingsFile& getSettings() noexcept { return *settings; }

    //==============================================================================
    // Layout, painting and read-outs (MainLayout.cpp)

    /** @internal */
    void paint (juce::Graphics&) override;
    /** @internal */
    void resized() override;

    /** Bar and beat, position and song length joined by "|"; empty without a song. */
    juce::String getReadoutText() const;
    void paintReadout (juce::Graphics&, juce::Rectangle<int> area) const;
    /** "1 SONG · 3:05": the set's song count and total time; empty for an empty set. */
    juce::String getSetSummaryText() const;
    /** 12 px right of the first visible of the clear-take, take, else return button. */
    int getReadoutLeft() const;

    //==============================================================================
    // Timer (MainTimer.cpp)

    /** @internal */
    void timerCallback() override;

    //==============================================================================
    // Control refresh (MainControls.cpp)

    /** Brings the transport buttons, the loop, count-in and click toggles, the
        waveform's loop, the tempo chip and the speed-and-key chip in line with
        the transport. Called after every change and on every tick. */
    void updateControls();

    /** Loop on or off; a song without a usable range loops the whole song. */
    void toggleLoop();

    //==============================================================================
    // Overlay host and messages (MainOverlay.cpp)

    /** Closes what is open, then shows panel in an overlay over the whole
        component, at bounds (design pixels). A close request from inside
        (Escape, a click outside) is posted, never run inside the panel. */
    void showOverlay (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> bounds,
                      bool dim, bool clickOutsideCloses);

    /** Ends tuner mode and closes the overlay and the plug-in picker. They are
        taken off the screen at once and deleted by a posted call (or the
        destructor), so a panel may call this from its own callback. Safe when
        nothing is open. */
    void closeOverlay();

    /** A message with one "OK" button, dimmed, at (230, 150, 460, 200);
        replaces whatever the overlay showed. */
    void showMessage (const juce::String& title, const juce::String& text);

    /** Stores the transport's four click flags under their own names. */
    void saveClickSettings();

    //==============================================================================
    // Songs, speed and key (MainSongs.cpp): song loading, beat analysis, the
    // speed-and-key render and the load menu and file drop.

    /** Starts loading the file at path in the background (or takes over the
        set list's preloaded song for it) and returns at once. The state, when
        given, is applied once the song is installed. Stops and removes what
        played, the take included. */
    void loadSong (const juce::String& path, std::optional<SongState> state);
    void loadSong (const juce::File& file, std::optional<SongState> state)
    {
        loadSong (file.getFullPathName(), std::move (state));
    }

    /** A song whose name came in repaired (a drop, a chooser, a stored state
        whose name is not UTF-8): nothing is loaded, what plays stays, and the
        player is told that the name can't be read. */
    void refuseUnreadableSong (const juce::String& path);

    /** loadSong's decoding (or taking over a preloaded song), at the
        device's rate as it is now. */
    void startSongLoad (const juce::String& path, std::optional<SongState> state, int generation,
                        std::shared_ptr<std::atomic<bool>> cancel);
    /** No device is open and the start's open still waits for JACK. */
    bool waitsForStartDevice() const;
    /** Starts the load once a device is open or the start's open no longer
        waits for JACK, unless a newer load or a close made it stale meanwhile. */
    void waitForDeviceThenLoad (const juce::String& path, std::optional<SongState> state, int generation,
                                std::shared_ptr<std::atomic<bool>> cancel);

    /** Installs a finished load of the given generation (older ones are
        dropped); an empty song is a failure with error. original is the song
        as decoded, before any speed-and-key render. */
    void installSong (std::shared_ptr<Song> song, juce::String error, std::optional<SongState> state,
                      int generation, std::shared_ptr<Song> original);

    /** A state's loop, count-in, click, song start and grid, given to the
        transport's song of the given length at currentSpeed. Without a grid
        or tempo in the state a new analysis starts when analyseWithoutGrid
        is set; otherwise the song keeps its grid. */
    void applySongSettings (const SongState& state, double length, bool analyseWithoutGrid);

    /** True when file is the song in the transport (and no other is loading). */
    bool isLoadedSong (const juce::File& file) const;

    /** Applies a state to the song already loaded, without loading it anew,
        so that its take stays. */
    void applySongStateToLoadedSong (const SongState& state);

    /** Queues a beat analysis of the transport's song; nothing without one. */
    void startBeatAnalysis();

    /** Stops the running beat analysis, whose result is then never applied
        (also one already posted), and ends the analysing state. */
    void dropBeatAnalysis();

    /** Gives the grid (may be empty) to the transport and the waveform. */
    void applyBeatGrid (std::shared_ptr<BeatGrid> grid);

    /** The grid in the time of the song as rendered at currentSpeed. */
    std::shared_ptr<BeatGrid> scaleGridToSpeed (const std::shared_ptr<BeatGrid>& grid) const;

    /** Installs a song and grid at once, without loading; two empty pointers
        close the song. */
    void setLoadedSong (std::shared_ptr<Song> song, std::shared_ptr<BeatGrid> grid);

    /** The current song's practice settings in the time of the original file. */
    SongState captureSongState() const;

    /** After a device change: when the device rate no longer matches the
        song's, loads the song again with its settings, and its take carried
        over to the new rate. */
    void reloadSongForDeviceRate();

    /** The load menu (ids: 1 load, 2 close, 100 + i recent file i), shown at
        the file button; its result goes to handleLoadMenuResult. */
    void showLoadMenu();
    juce::PopupMenu buildLoadMenu() const;
    void handleLoadMenuResult (int id);

    /** Opens the file chooser; an existing file the user picks goes to onChosen. */
    void chooseAudioFile (std::function<void (const juce::File&)> onChosen);

    /** Where the song choosers (LOAD, "Add songs") open: the newest song's
        folder while it exists, else the music folder, else home. */
    juce::File getSongChooserFolder() const;

    /** True when the extension (with its dot, any case) is one a registered
        audio format reads. */
    bool readsAudioExtension (const juce::String& extension) const;

    /** Opens the speed and key panel under its chip; nothing without a song. */
    void showSpeedKeyPanel();

    /** The panel's change: stores the wanted values and (re)arms the 350 ms debounce. */
    void setSpeedKey (double speed, double semitones);

    /** Called by the timer once the debounce has passed. */
    void startSpeedKeyRender();

    /** What a speed-and-key render job posts back. */
    struct SpeedKeyResult
    {
        std::shared_ptr<Song> original, result;
        double speed = 1.0, key = 0.0;
        int generation = 0;
    };
    void finishSpeedKeyRender (const SpeedKeyResult& message);

    //==============================================================================
    // Takes (MainTakes.cpp): the take button, its menu and the take export.

    /** The TAKE button: off -> REC, REC with content -> TAKE, else off. */
    void pressTakeButton();

    /** The take menu (1 "Clear take", 2 "Export take…"); its result goes to
        handleTakeMenuResult. */
    void showTakeMenu();
    juce::PopupMenu buildTakeMenu() const;
    void handleTakeMenuResult (int id);

    /** "Clear take": REC starts over empty, otherwise the take goes. */
    void clearTake();

    /** Renders and writes the take (mode: a TakeExport value) to file in the
        background and reports the outcome in a message. */
    void exportTake (TakeExport mode, juce::File file, bool wholeSong);

    /** The take part of every tick: plug-in latency for playback, the take
        button and its blink, the take regions and the take controls. */
    void updateTakeState();

    /** A quit was asked for (the window's close button, SIGTERM). With no
        take export under way quitNow runs at once. With one, the window
        stays up and answering and says that Vantrelo closes when the file is
        written: quitNow runs once the file is written, once the export wait
        (Options::takeExportWaitMs) has passed, or as soon as the player
        chooses to close at once; the last two stop the export first, with
        no file. The player may also keep Vantrelo open: the export goes
        on. An export that fails to write keeps Vantrelo open to show why.
        Asking again while waiting shows the notice again. */
    void requestQuit (std::function<void()> quitNow);

    /** A quit waits for the take export. */
    bool isQuitWaiting() const noexcept { return takes.quitWaiting != nullptr; }

    /** "CLOSE NOW" on the notice: the export stops and Vantrelo quits. */
    void quitWithoutExport();

    /** "KEEP VANTRELO OPEN" or Escape on the notice: the notice goes, the
        export goes on and nothing quits; a later close asks again. */
    void keepVantreloOpen();

    /** The notice's title, for whoever looks for it. */
    static const juce::String quitNoticeTitle;

    /** The window is closed (its close button or the window manager's
        close). A take with something recorded and no export written since it
        last changed is asked about first: keep working, or quit and lose it;
        quitNow runs on the second. Otherwise, and always while an export
        runs (its notice says what happens), quitNow runs at once. */
    void requestClose (std::function<void()> quitNow);

    /** Something is recorded and no export was written since the take last
        changed. */
    bool hasUnexportedTake() const;

    /** The question's title and buttons, for whoever looks for them. */
    static const juce::String unexportedTakeTitle;
    static const juce::String keepWorkingText;
    static const juce::String quitAndLoseTakeText;

    //==============================================================================
    // Plug-in slots and picker (MainPlugins.cpp): loading plug-ins into the four
    // slots, their cards and windows, and the plug-in picker glue.

    /** What an asynchronous creation carries back to finishPluginLoad. */
    struct PendingPluginLoad
    {
        int slot = 0;
        int generation = 0;
        juce::PluginDescription description;
        juce::MemoryBlock state;
    };

    /** The plug-in a slot menu or program menu was opened for: its answer
        acts only while the slot still holds that instance from that load. */
    struct SlotTarget
    {
        juce::AudioProcessor* instance = nullptr;
        int generation = 0;
    };

    /** Puts the plug-in into slot (0..3): the built-in amp at once, a VST3
        asynchronously at the engine's rate and block size. state may be empty. */
    void loadPluginIntoSlot (int slot, const juce::PluginDescription& description,
                             const juce::MemoryBlock& state, bool bypass);
    /** Installs a finished creation, or records its failure; a result for a
        slot that was loaded again or emptied meanwhile is deleted unseen. */
    void finishPluginLoad (const PendingPluginLoad& pending, std::unique_ptr<juce::AudioProcessor> instance,
                           const juce::String& error);
    void removePlugin (int slot);
    /** Ignored while any slot is loading; windows stay open. */
    void moveSlot (int from, int to);
    void setSlotBypass (int slot, bool bypassed);
    /** Opens the slot's plug-in window, or brings it to the front. */
    void openPluginWindow (int slot);
    void closePluginWindow (juce::AudioProcessor* instance);
    void closeAllPluginWindows();
    /** Fills the four cards from the slots. */
    void updateSlotCards();
    /** Every eighth tick: refreshes the cards when a plug-in's program changed. */
    void checkSlotPrograms();

    SlotTarget getSlotTarget (int slot) const;
    bool isSlotTargetCurrent (int slot, const SlotTarget& target) const;

    /** The slot menu (ids 1 Open, 2 Bypass, 3 Replace…, 4 Move left,
        5 Move right, 6 Remove), answered by handleSlotMenuResult. */
    void showSlotMenu (int slot);
    juce::PopupMenu buildSlotMenu (int slot) const;
    void handleSlotMenuResult (int slot, int result, const SlotTarget& target);

    /** The menu of the slot plug-in's programs (ids: program index + 1). */
    void showProgramMenu (int slot);
    static juce::PopupMenu buildProgramMenu (juce::AudioProcessor& processor);
    void handleProgramMenuResult (int slot, int result, const SlotTarget& target);

    /** The catalog's list changed: refreshes the picker, places the plug-ins
        that waited for the list and loads the slots whose plug-in was not
        installed and now is. */
    void handlePluginListChanged();

    /** Puts a plug-in stored in a document into slot: looked up in the
        catalog and loaded, or kept as not installed. While the catalog still
        reads a large list, a plug-in other than the built-in one waits for
        it, shown loading, and is placed once the list is in. One whose
        identifier is in notReloading is kept unloaded, with its reason. */
    void placeStoredPlugin (int slot, const juce::PluginDescription& stored, const juce::MemoryBlock& state,
                            bool bypass, const juce::StringArray& notReloading = {});

    /** Opens the plug-in picker for the slot over the whole component. */
    void showPluginPicker (int slot);
    /** The user's choice; occupied is the slot's state when the picker opened. */
    void pluginChosen (int slot, bool occupied, const juce::PluginDescription& description);
    /** Asks before a working plug-in is replaced. */
    void confirmReplacePlugin (int slot, const juce::PluginDescription& description);
    /** Stores the picker lists as "pluginList". */
    void savePickerLists();
    /** Takes the picker off the screen; a posted call deletes it. */
    void retirePluginPicker();
    /** The catalog's status in the open picker (the timer, once a second). */
    void updatePickerStatus();

    /** The bounds of slot k's card in design pixels. */
    static juce::Rectangle<int> getSlotCardBounds (int slot) noexcept { return { 74 + 152 * slot, 276, 132, 186 }; }

    //==============================================================================
    // Audio menus (MainAudioMenus.cpp): the input and output buttons and menus,
    // and the latency line. Item ids: 1..999 a mono channel (id - 1),
    // 1000..1999 a pair from channel id - 1000, 2000 the audio settings,
    // -1 the disabled "No audio device".

    void showInputMenu();
    void showOutputMenu();
    juce::PopupMenu buildInputMenu() const;
    juce::PopupMenu buildOutputMenu() const;
    /** Sets the channels for a chosen id; in every case, a dismissal (0)
        included, updates the button and marks the session. */
    void handleInputMenuResult (int result);
    void handleOutputMenuResult (int result);
    /** base, then " · " and what the device calls the channel (or the pair's
        shared first word), when that adds anything. partner < 0: none. */
    juce::String channelLabel (const juce::String& base, int channel, int partner) const;
    /** Without an open device: "No input" and "No output" while the engine
        runs from the device manager, "Input 1 (mono)" and "Out 1+2" for a
        component built without audio (the caller drives the engine). */
    void updateInputButton();
    void updateOutputButton();
    /** "Latency: 5.3 ms in + 5.3 ms out = 10.7 ms. …", or "No audio device". */
    juce::String getLatencyText() const;
    /** The engine runs from the device manager, and it has no device open
        (none found, JACK not answering, the card held by another program):
        nothing plays and the clock stands still. */
    bool lacksAudioDevice() const;
    /** Play pressed (the play buttons, the play key): without an open device
        says so and where to choose one, and returns true, so the caller
        starts nothing. A pause is never refused. */
    bool refusePlayWithoutDevice();
    /** After a device change: a device that stopped by itself (its server
        went away) is told at once; the no-device message goes once a
        device opened. */
    void tellDeviceLoss();

    /** The device that stopped by itself and why, until a device opens
        again: Play's no-device message names it. */
    juce::String lostDevice;
    /** The no-device message Play showed, while it shows. */
    juce::Component::SafePointer<juce::Component> noDeviceMessage;

    //==============================================================================
    // Projects and session (MainProjects.cpp): opening, applying and saving
    // projects, the project bar, and the session file.

    /** Name of the current project ("Untitled" when unnamed) on the project
        button; previous and next only when a project file exists. */
    void updateProjectBar();

    /** The projects menu at the project button: ids 100 + i open project
        file i, 1 save as, 2 new empty project, 3 show the projects folder. */
    void showProjectsMenu();
    juce::PopupMenu buildProjectsMenu (juce::Array<juce::File>& listed) const;
    void handleProjectsMenuResult (int id, const juce::Array<juce::File>& listed);

    /** Opens the previous (-1) or next (+1) saved project, wrapping round. */
    void stepProject (int direction);

    /** Reads a project file and applies it; a message when it is no project. */
    void openProject (const juce::File& file);

    /** Makes project the current sound (and song, when it has one) under name.
        A session restore passes a missing song over in silence and skips the
        plug-ins that were loading when the last run ended. */
    void applyProject (const Project& project, const juce::String& name, bool isSessionRestore);

    /** The current sound and, when asked and loaded, the current song. */
    Project captureProject (bool withPlayback) const;

    /** The save dialog's save: writes the project under name. */
    void saveProject (const juce::String& name, bool withPlayback);

    //==============================================================================
    // Dialogs (MainDialogs.cpp): the save and settings dialogs, problem-report
    // offers, and the log lines for the plug-in list and the audio device.

    /** The save dialog on its project (0) or take (1) page. */
    void showSaveDialog (int page);

    /** The save dialog's song line: file name, loop, tempo and count-in;
        empty without a song. */
    juce::String getSongDescription() const;

    /** The save dialog's export: asks for the WAV file, then exports. */
    void chooseTakeExportFile (TakeExport what, bool wholeSong);

    /** Where the export chooser opens: the last export's folder while it
        exists, else the music folder when there is one, else home. */
    juce::File getTakeExportFolder() const;

    /** The chooser's answer: the file with ".wav", asking first when that
        names another file that exists. */
    void finishTakeExportChoice (TakeExport what, bool wholeSong, const juce::File& chosen);

    /** The settings dialog on its AUDIO (0) or CONTROLS (1) page; however it
        is left, the settings are saved. */
    void showSettings (int page);

    /** Offers to write and send a problem report: after an unexpected end
        (crashed, naming the plug-ins it was loading and those not reloaded)
        or from the gear menu. */
    void offerProblemReport (bool crashed);

    /** Logs the catalog's plug-in list when its lines changed: the first
        maxLoggedPlugins of them, then how many more there are. */
    void logPluginList();
    static constexpr size_t maxLoggedPlugins = 2000;

    /** Logs the open audio device (or "none") when its line changed. */
    void logAudioDevice();

    //==============================================================================
    // Session (MainSession.cpp): the last working state, written to
    // "session.vantrelo" in the settings folder and restored at start.

    /** Writes the sound and song to the session file. A failed write keeps
        the session marked changed (the timer tries again) and is logged once
        until a write succeeds. */
    void saveSession();

    /** At start: applies the session file, if there is a readable one, under
        the stored project name, leaving out the plug-ins the last run was
        loading when it ended. One that can't be read is set aside (and never
        saved over) and the log says where; a song that is missing keeps its
        settings in the session until it is back or another song comes. */
    void restoreSession();

    /** Called as a load starts: what a session saved before it ends keeps
        of the song (the state given, else the transport's settings without
        the old song's loop, grid and position). */
    void rememberSongLoad (const juce::String& path, const std::optional<SongState>& state);

    /** The session's song can't be loaded: at the restore its file is
        missing (a drive not mounted, a folder in its place), or the load the
        restore started failed (an empty or damaged file, a pipe). The session
        keeps its settings until another song or project is loaded. */
    void keepSessionSong (const SongState& state, bool missing);

    /** The session file. */
    juce::File getSessionFile() const { return settingsFolder.getChildFile ("session.vantrelo"); }

    //==============================================================================
    // Keys (MainKeys.cpp): key strokes from the keyboard hooks and the actions
    // they trigger.

    /** The keyboard hooks' onKey: lets a learning settings dialog have the
        stroke first, lets the tuner key close the tuner, passes keys on while
        a dialog, the tuner, the picker or a text field needs them, then runs
        the first matching binding. True = handled (the key is swallowed). */
    bool handleKeyStroke (const KeyStroke& stroke);

    /** Runs a KeyAction without any of handleKeyStroke's checks. */
    void performAction (int action);

    //==============================================================================
    // Gear and help menus (MainMenus.cpp).

    /** The gear menu (ids: 1 audio settings, 2 keys, 3 rescan, 4 problem
        report, 1000 + n size n %) at the gear button; its result goes to
        handleGearMenuResult. */
    void showGearMenu();
    juce::PopupMenu buildGearMenu() const;
    void handleGearMenuResult (int id);

    /** The help button: opens the manual. */
    void showHelpMenu();

    /** Shows the embedded manual from a copy in our private temporary folder
        (rewritten unless it holds exactly the manual's bytes); a "MANUAL"
        message when no copy can be made or, once known, nothing opens it.
        Never waits for the viewer. */
    void openManual();

    /** The status read-out: CPU, the latency from instrument to output and
        the version, with a tooltip that breaks the latency down. */
    void updateLatencyText();

    //==============================================================================
    // Practice panels (MainPanels.cpp): tuner, count-in and click, tempo panels.

    /** Opens the tuner (pausing a playing song), or closes it when open. */
    void openTuner();

    /** The count-in and click panel on its COUNT-IN page, under its gear. */
    void showCountInPanel();

    /** The tempo panel, under the tempo chip. */
    void showTempoPanel();

    /** The tempo panel's re-detection: the detected song start back, the grid
        removed and a new beat analysis started. */
    void redetectTempo();

    //==============================================================================
    // Tooltips (MainTooltips.cpp).

    /** Writes every tooltip of the main page from the tips switch, the key
        bindings, the jump distance, the take state and the song. */
    void updateTooltips();

    /** The text as the widget's tooltip when tips are on, else none. */
    void setTip (juce::SettableTooltipClient& widget, const juce::String& text) const;

    /** " [" + the action's key name + "]" when bound, else empty. */
    juce::String keySuffix (KeyAction action) const;

    //==============================================================================
    // Set list (MainSetList.cpp): set playback, set songs and their preloading,
    // the set file and the set page.

    /** Where set files go: next to the default projects folder with audio,
        else inside the folder this component was given. */
    juce::File setsFolder() const;
    /** Where the sound projects of set songs live, chosen the same way. */
    juce::File projectsFolder() const;

    /** name, or name + " 2" … " 999" (a long name shortened so that the
        number stays in its file name): the first whose set file does not
        exist yet; name itself when all of them exist. */
    juce::String makeUniqueSetName (const juce::String& name) const;

    /** Replaces the open set by an empty one (unique name) and writes it;
        when every number of the name is taken, says so and changes nothing. */
    void newSet (const juce::String& name);
    /** Writes the open set, giving it a file in the sets folder first when it
        has none (none when every number of its name is taken: then it says so
        and writes nothing); a failed write is logged and tried again at the
        next change. */
    void saveSet();
    /** After every edit of the set: counts it, writes it and refreshes the page. */
    void setChanged();
    /** Opens a set file; a file that is not a set leaves the open set alone,
        says so and gives false. */
    bool openSet (const juce::File& file);

    /** Hands the set view a fresh state when something it shows changed, or always when forced. */
    void updateSetState (bool force);
    /** Shows the page setTab asks for and refreshes the page switch, the set
        name and back buttons and the set view. */
    void updateSetUi();
    /** Switches between the song page and the set page. */
    void showSetTab (bool show);
    double getSetElapsed() const;
    double getSetSongProgress() const;

    //------------------------------------------------------------------------------
    // Set playback (MainSetPlayback.cpp)

    /** True when entry index's audio file is the very file the transport holds
        (juce::File equality: case matters here) and no load runs. */
    bool isSetSongLoaded (int index) const;
    /** Copies the loaded set song's practice settings back into its entry,
        and its length at speed 1; writes the set only when something changed. */
    void syncSetSongPlayback();
    /** Makes entry index current: loads it with its settings (or reuses the
        loaded audio), applies its sound, and with play starts it once
        pauseSeconds have passed, the song is loaded and no slot is loading. */
    void startSetSong (int index, bool play, double pauseSeconds, bool practise);
    /** Applies the project soundName to the four slots (only the slots). */
    void loadSetSongSound (const juce::String& soundName);
    /** The set's share of each timer tick: song ends, the pending start,
        the preload, the once-a-second copy back and the page's state. */
    void tickSet();
    /** Play / pause of the set page. */
    void toggleSetPlayback();
    /** Next (+1) or previous (-1) song, playing on when it played. */
    void stepSetSong (int direction);
    /** Seeks inside the loaded current song; fraction of its length after its start. */
    void seekSetSong (int index, double fraction);
    void stopSetPlayback();
    /** Leaves set playback and opens the song on the song page. */
    void practiseSetSong (int index);
    /** Set playback holds the transport's return-on-stop off; the first hold
        remembers the value it overrides. */
    void forceReturnOnStopOff();
    /** Called by installSong: a song that is not the set's current entry ends
        the hold, and one without saved settings gets the remembered value. */
    void endReturnOnStopForcing (bool songHasState);
    /** Connects the set page's transport controls; called by wireSetPage. */
    void wireSetPlayback();
    /** Decodes path at rate on the set pool for the next set song; its result
        fills preloadedSong, preloadedPath and preloadedRate (MainSetSongs.cpp). */
    void preloadNextSetSong (const juce::String& path, double rate);
    /** The set's clock in milliseconds (pauses, the once-a-second copy, the
        elapsed time); the high-resolution counter unless a test replaced it. */
    std::function<double()> setClock;
    double setNow() const { return setClock != nullptr ? setClock() : juce::Time::getMillisecondCounterHiRes(); }

    /** Connects the page switch, the set name and back buttons and the set
        page's controls; called once by the constructor. */
    void wireSetPage();
    /** At start: reopens the set the last run had open (when its file still
        exists), its current song and the page shown. */
    void restoreSet();

    //==============================================================================
    // Set songs (MainSetSongs.cpp): adding songs, their tempo analysis and the
    // preload of the next song, all on setPool.

    /** "Add songs to the set": a file chooser for several songs. */
    void chooseSongsForSet();
    /** Appends every existing file a registered format reads as a song (the
        loaded song with its current settings), queues the analysis of those
        without a grid, then names, saves and shows the set. */
    void addSongsToSet (const juce::Array<juce::File>& files);
    /** The same, after telling the player that the names in unreadable (names
        that came in repaired) can't be read. */
    void addSongsToSet (const juce::Array<juce::File>& files, const juce::StringArray& unreadable);
    /** Queues the tempo analysis of one audio file unless it is queued already. */
    void analyseSetSong (const juce::String& path);
    /** An analysis result (key: the analysed path; length and song start of
        the decoded song, 0 when it could not be decoded). */
    void applySetSongAnalysis (const juce::String& key, std::shared_ptr<BeatAnalysis> analysis,
                               double length, double songStart);
    struct SetSongAnalysis
    {
        juce::String path;
        std::shared_ptr<BeatAnalysis> analysis;
        double length = 0.0, songStart = 0.0;
    };
    /** Analysis results in the order they came: one pass over the set, one
        save, one refresh of the page, however many there are. */
    void applySetSongAnalyses (const std::vector<SetSongAnalysis>& results);
    /** Results the set's jobs hand over; posted is true while a call that
        takes them is posted and has not run yet. Shared with the jobs. */
    struct SetSongResults
    {
        std::mutex lock;
        std::vector<SetSongAnalysis> waiting;
        bool posted = false;
    };
    /** A preload's result (preloadNextSetSong starts it); an empty song marks a failed one, not tried again. */
    void applySetSongPreload (std::shared_ptr<Song> song, const juce::String& path, double rate);

    //==============================================================================
    // Set-song panel, set menu and song sounds (MainSetMenus.cpp).

    /** Wires the set-name button and the song strip's open, sound, move and
        add callbacks; called by wireSetPage. */
    void wireSetSongActions();

    /** The panel of song index under its card. */
    void showSetSongPanel (int index);
    juce::Rectangle<int> getSetSongPanelBounds (int index) const;
    /** Replaces the entry's grid (of 2 or more beats) by edit (grid). */
    void editSetSongGrid (int index, std::function<BeatGrid (const BeatGrid&)> edit, SetSongPanel& panel);
    /** Moves a song; the current and pending songs follow it. */
    void moveSetSong (int from, int to);
    void removeSetSong (int index);

    /** The set menu at the set-name button (ids in setlist/SetFiles.h). */
    void showSetMenu();
    juce::PopupMenu buildSetMenu (const juce::Array<juce::File>& setFiles) const;
    void handleSetMenuResult (int id, const juce::Array<juce::File>& setFiles);
    /** Asks for a set name and runs action with it (from a posted call). */
    void showSetNameDialog (const juce::String& title, const juce::String& initialText,
                            std::function<void (const juce::String&)> action);
    void renameSet (const juce::String& name);
    /** The "DELETE SET" confirmation; its answer goes to deleteSet. */
    void confirmDeleteSet();
    /** Moves the set file into the trash (1 = DELETE), then opens another set. */
    void deleteSet (int buttonIndex);

    /** The sound menu of song index at area (main component coordinates). */
    void showSongSoundMenu (int index, juce::Rectangle<int> area);
    juce::PopupMenu buildSongSoundMenu (int index, const juce::Array<juce::File>& projects) const;
    void handleSongSoundMenuResult (int index, int id, const juce::Array<juce::File>& projects);
    /** "SAVE SOUND": a name for the current sound, saved for song index. */
    void showSongSoundDialog (int index);
    void saveSongSound (int index, const juce::String& name);
    void setSongSound (int index, const juce::String& sound);

    /** The set file whose failed write the player was last told about. */
    juce::File setSaveFailureShown;

    //==============================================================================
    // File drop (juce::FileDragAndDropTarget)

    /** Projects, sets and files a registered audio format reads. @internal */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** @internal */
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** A drop; names that came in repaired are refused with a message where
        they would have been used. @internal */
    void filesDroppedWithRepairs (const juce::StringArray& files, const juce::Array<bool>& nameRepaired,
                                  int x, int y) override;

    //==============================================================================
    // Members, in construction order (destroyed in reverse). The order is part
    // of the design: the engine outlives the widgets and the catalog, and the
    // alive token goes first, so that nothing posted runs on a dying component.

    /** Window-size request, set by the main window; called with the new scale. */
    std::function<void (double)> onScaleChange;

    const juce::File settingsFolder;
    Look look;
    juce::AudioPluginFormatManager pluginFormats;
    juce::AudioFormatManager audioFormats;
    std::unique_ptr<SettingsFile> settings;
    AudioEngine engine;
    std::unique_ptr<PluginCatalog> catalog;

    // Keys and picker lists
    KeyBindings keyBindings = makeDefaultKeyBindings();
    PickerLists pickerLists;
    std::unique_ptr<KeyboardHooks> keyboardHooks;
    bool globalKeys = false;
    bool tipsOn = true;
    bool playRequestedSeen = false;     ///< the transport's playRequested at the previous tick
    bool tunerOpen = false;
    bool tunerMute = false;
    double tunerA4 = 440.0;

    // Header, playback and input widgets
    juce::TextButton fileButton, inputButton, outputButton, tempoChip;
    juce::TextButton previousProjectButton { juce::String::fromUTF8 ("\xe2\x97\x80") };
    juce::TextButton nextProjectButton { juce::String::fromUTF8 ("\xe2\x96\xb6") };
    juce::TextButton projectButton;
    juce::TextButton saveButton { "Save" };
    IconButton gearButton { makeGearIcon(), {}, false };
    juce::TextButton helpButton { "?" };
    IconButton tipsButton { makeSpeechBubbleIcon(), {}, false };
    IconButton countInButton { {}, juce::String::fromUTF8 ("1\xe2\x80\xaf" "2\xe2\x80\xaf" "3\xe2\x80\xaf" "4"), false };
    IconButton clickButton { makeMetronomeIcon(), {}, true };
    IconButton countInSettingsButton { makeGearIcon(), {}, false };
    IconButton tunerButton { makeTuningForkIcon(), "TUNER", true };
    juce::Label statusLabel;
    IconButton toStartButton { makeSkipToStartIcon(), {}, false };
    IconButton playButton { makePlayIcon(), {}, false };
    IconButton stopButton { makeStopIcon(), {}, false };
    IconButton loopButton { makeCircleArrowIcon(), {}, true };
    IconButton returnButton { makeReturnArrowIcon(), {}, true };
    Waveform waveform;

    // Take
    TakeButton takeButton;
    IconButton clearTakeButton { makeCrossIcon(), {}, true };
    TakeState takes;   ///< the take's and its export's state (MainTakes.h)

    // Slots and mix
    std::array<std::unique_ptr<SlotCard>, 4> slotCards;
    Knob blendKnob { true, true };
    Knob outputKnob { false, false };
    Meter inputMeter, outputMeterLeft, outputMeterRight;
    juce::TooltipWindow tooltipWindow { this, 600 };

    // Overlay and picker
    std::unique_ptr<Overlay> overlay;
    bool overlayPassesKeys = false;
    std::unique_ptr<PluginPicker> pluginPicker;
    SettingsDialog* learningDialog = nullptr;   ///< not owned: the settings dialog while it is open
    /** The open chooser. Each is made with this component as its parent:
        where the desktop has no chooser of its own (zenity, kdialog), JUCE's
        then opens over the page and has the keys, instead of opening at the
        screen's corner while the keys stay with the page. */
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::map<juce::AudioProcessor*, std::unique_ptr<PluginWindow>> pluginWindows;

    // Songs, speed and key
    JobPool songPool;
    SpeedKeyChip speedKeyChip;
    std::shared_ptr<Song> originalSong;
    double currentSpeed = 1.0, currentKey = 0.0;
    double wantedSpeed = 1.0, wantedKey = 0.0;
    double speedKeyDeadline = 0.0;
    bool speedKeyPending = false;
    bool speedKeyPreparing = false;     ///< a render runs
    int speedKeyGeneration = 0;
    /** The running render's own flag: a newer render, a load and the destructor set it. */
    std::shared_ptr<std::atomic<bool>> speedKeyCancel = std::make_shared<std::atomic<bool>> (false);
    JobPool speedKeyPool;
    /** The current load's flag, shared by its load or re-prepare job and its
        beat analysis; replaced at every load, set by the destructor. */
    std::shared_ptr<std::atomic<bool>> analysisCancel = std::make_shared<std::atomic<bool>> (false);
    int songGeneration = 0;
    bool songLoading = false, songAnalysing = false;
    std::array<int, 4> slotLoadGenerations { 0, 0, 0, 0 };
    /** Per slot, the load generation of a plug-in waiting for the catalog's
        list; -1: none. A load or removal meanwhile ends the wait. */
    std::array<int, 4> slotListWaits { -1, -1, -1, -1 };

    // Projects, session, status
    juce::String projectName;
    bool includePlayback = true;
    juce::StringArray recentFiles;
    double blendShownUntil = 0.0;
    bool blendDragging = false;
    bool sessionDirty = false;
    double scale = 1.25;
    double lastTickTime = 0.0, lastSessionSave = 0.0, lastSecondUpdate = 0.0;
    juce::String cpuText { "CPU 0 %" };
    juce::String readoutText;
    std::array<juce::String, 4> slotProgramNames;
    int tickCount = 0;
    juce::StringArray lastRunLoadingIds;
    juce::StringArray notReloadedPlugins;
    juce::String notReloadedSong;       ///< file name of the song the session restore left out, for the offer
    juce::String loggedAudioDevice;
    juce::int64 loggedPluginList = 0;
    bool sessionSaveFailed = false;     ///< the last session write failed (logged once)
    bool sessionLeftUnread = false;     ///< an unreadable session could not be set aside: never written
    /** The session's song while it can't be loaded, kept in the session. */
    std::optional<SongState> keptSessionSong;
    /** The generation of the load the session restore started, -1 for none. */
    int sessionSongGeneration = -1;
    /** While the start restores the last session. */
    bool restoringSession = false;
    /** The song and settings a load under way will install, so that a
        session saved meanwhile keeps the song. */
    std::optional<SongState> loadingSongState;

    // The speed-and-key chip as last shown by updateControls
    double shownSpeed = 1.0, shownKey = 0.0;
    bool shownBusy = false;


    // Set page and set list
    TabSwitch pageTabs { juce::StringArray { "SONG", "SET" } };
    juce::TextButton setNameButton, setBackButton;
    SetView setView;
    SetList setList;
    juce::File setFile;
    bool setTab = false;
    bool setPlaying = false;
    bool autoNext = true;
    bool returnOnStopForced = false;
    bool returnOnStopBeforeSet = true;   // the transport's value when the hold began
    int setCurrent = -1;
    int setPending = -1;
    double setPendingDue = 0.0;
    int lastSongEndCount = 0;
    int setGeneration = 0;
    int setShownGeneration = -1;
    PathSet setAnalysing;
    std::shared_ptr<SetSongResults> setResults = std::make_shared<SetSongResults>();
    std::shared_ptr<std::atomic<bool>> setCancel = std::make_shared<std::atomic<bool>> (false);
    JobPool setPool;
    std::shared_ptr<Song> preloadedSong;
    juce::String preloadedPath;
    double preloadedRate = 0.0;
    bool preloadRunning = false;
    SetViewState lastSetViewState;
    double lastSetSync = 0.0;

private:
    void showMissingAudioDialog (const SongState& state);

    void startTakeRender (std::shared_ptr<TakeExportContext> context);
    /** The outcome of the export: logged, and shown unless quitting. */
    void finishTakeExport (TakeExportContext& context, bool quitting);
    /** The outcome on the message thread: shown, or, with a quit waiting,
        logged and the quit carried out. */
    void takeExportEnded (TakeExportContext& context);
    /** The destructor's part: a running export has the export wait to end;
        then it is stopped, waited for, and its plug-ins go on this thread. */
    void endTakeExportAtQuit();
    /** At quit, once the export pool is done or given up on: an export that
        ended meanwhile is logged, one that did not is abandoned. */
    void finishTakeExportAtQuit (bool exportPoolEnded);
    /** An export stopped at quit: no file, the log says so. */
    void abandonTakeExport (TakeExportContext& context);

    void showQuitNotice();
    void quitAfterExport();
    /** A quit that goes on with a take nobody exported says so in the log. */
    void logUnexportedTakeAtQuit() const;
    /** The waiting quit is dropped (logged with why); none waiting, nothing. */
    void callOffQuit (const juce::String& why);
    void restoreCarriedTake (int generation, const Song& song);

    void buildWidgets();
    void addWidget (juce::Component& widget, bool visible);
    void paintSetSummary (juce::Graphics&);
    void layoutOverlays();
    void retireComponent (std::unique_ptr<juce::Component> component);

    const Options options;

    // Overlays and pickers taken off the screen but not yet deleted.
    std::vector<std::unique_ptr<juce::Component>> retiredComponents;

    // Posted calls hold a weak reference; this is the last member, so it is
    // the first to go.
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

//==============================================================================
/** A gain as decibel text with one decimal and a real minus sign ("−3.0 dB"),
    "off" at or below 0.0005; never below −100 dB. */
juce::String formatGainDb (float gain);

/** The version without a trailing ".0" ("1.0.0" gives "1.0", "2.0.1" stays). */
juce::String getShortVersion (const juce::String& version);

/** The status read-out and its tooltip. */
struct LatencyReadout
{
    juce::String text, tooltip;
};

/** The read-out for the CPU text, a device (rate 0 for none; buffer, input
    and output latency in samples), the plug-in latency in ms with the names
    of the plug-ins that report one, and the short version. */
LatencyReadout makeLatencyReadout (const juce::String& cpuText, double rate, int buffer, int inLatency,
                                   int outLatency, double pluginMs, const juce::StringArray& pluginNames,
                                   const juce::String& shortVersion);

/** The user's music folder when there is one, else the home folder: where a
    chooser opens that has no earlier folder to go back to. */
juce::File getMusicOrHomeFolder();

/** The extension of a path (from its last dot, when that lies in the file
    name), as juce::File gives it; empty when there is none. */
juce::String getPathExtension (const juce::String& path);

/** The file name of a path (after its last separator). */
juce::String getPathFileName (const juce::String& path);

/** The width drawTabularText gives text: every '0'..'9' as wide as "0". */
float tabularTextWidth (const juce::Font& font, const juce::String& text);

/** Draws text with tabular digits so that it ends at x = right. */
void drawTabularText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                      float right, float y, float height);
}
