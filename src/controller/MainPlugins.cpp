/*
 * Manages the plug-in slots and their on-screen controls, all acting on engine.chain. Every change
 * goes through the chain, then updateSlotCards, then marks the session dirty. Each slot's
 * generation counter in slotLoadGenerations is what makes late answers harmless. Background
 * creations carry it in PendingPluginLoad, menus carry it in SlotTarget, and list waits record it
 * in slotListWaits. Editor windows live in pluginWindows, keyed by instance pointer, so each is
 * closed before its instance leaves a slot. The picker and the replace dialog answer through
 * postCall, so their work runs after their own callbacks have returned.
 */
#include "controller/MainComponent.h"

#include "app/Log.h"
#include "controller/MainSettings.h"
#include "panels/MessageDialog.h"

/*  The four plug-in slots seen from the user interface: loading, removing,
    moving and bypassing plug-ins, their cards, windows, slot and program
    menus, and the plug-in picker that chooses what goes into a slot.

    A VST3 plug-in is created asynchronously; every load and removal bumps the
    slot's generation, and a creation that finishes for an older generation is
    deleted unseen. Menus are answered later too, so an answer acts only when
    the slot still holds the very instance, from the very load, it was opened
    for. */
namespace vn
{
namespace
{
    // A plug-in with a single program counts as having none, so the program name and menu appear
    // only from two programs up; an empty slot gives false.
    bool hasPrograms (const PluginSlot& slot)
    {
        return slot.instance != nullptr && slot.instance->getNumPrograms() > 1;
    }

    // Builds the same "index:name" key that updateSlotCards stores in slotProgramNames, for
    // example "3:Lead" for program 3 named Lead, so checkSlotPrograms can compare the two as
    // strings.
    juce::String programKey (juce::AudioProcessor& processor)
    {
        const int current = processor.getCurrentProgram();
        return juce::String (current) + ":" + processor.getProgramName (current);
    }

    // Loading, not installed and failed slots count as occupied as well as live ones, so the
    // picker treats choosing for them as a replacement.
    bool isOccupied (const PluginSlot& slot)
    {
        return slot.instance != nullptr || slot.notInstalled || slot.loading || slot.loadError.isNotEmpty();
    }

    // Unnamed programs get a one-based fallback, so index 0 shows as "Preset 1".
    juce::String programItemText (juce::AudioProcessor& processor, int index)
    {
        const auto name = processor.getProgramName (index);
        return name.isEmpty() ? "Preset " + juce::String (index + 1) : name;
    }
}

//==============================================================================
void MainComponent::loadPluginIntoSlot (int slot, const juce::PluginDescription& description,
                                        const juce::MemoryBlock& state, bool bypass)
{
    // An out-of-range slot does nothing.
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    auto& chainSlot = engine.chain.slots[slot];
    // Windows are found by instance pointer, so the window must close while the old instance still
    // exists.
    if (chainSlot.instance != nullptr)
        closePluginWindow (chainSlot.instance.get());

    // Bumped before anything else, and this value travels with the pending load. If the slot is
    // loaded again or cleared before creation ends (generation 4 becomes 5), finishPluginLoad sees
    // 4 != 5 and drops the result.
    const int generation = ++slotLoadGenerations[(size_t) slot];

    // The state may be the slot's own savedState, which the loading state
    // keeps; copy it before the slot changes.
    const juce::MemoryBlock stateCopy (state);
    engine.chain.setSlotLoading (slot, description);
    // Set after setSlotLoading, so the loading slot carries the requested state and bypass;
    // handlePluginListChanged and pluginChosen read savedState back from the slot to reload.
    chainSlot.savedState = stateCopy;
    chainSlot.bypassed = bypass;
    updateSlotCards();

    juce::Logger::writeToLog ("Slot " + juce::String (slot + 1) + ":");
    // Paired with unmarkPluginLoading on every path: right away for built-ins, and in
    // finishPluginLoad or the expired branch for background creations.
    markPluginLoading (description);

    // Built-ins are created synchronously, so no generation check is needed and the slot is filled
    // at once.
    if (PluginCatalog::isBuiltInPlugin (description))
    {
        auto instance = PluginCatalog::createBuiltInPlugin (description);
        unmarkPluginLoading (description);
        engine.chain.setSlotPlugin (slot, std::move (instance), description, stateCopy);
        updateSlotCards();
        sessionDirty = true;
        return;
    }

    // Slot, generation, description and a state copy are captured by value, so the callback does
    // not depend on what the slot holds when it runs.
    PendingPluginLoad pending { slot, generation, description, stateCopy };
    pluginFormats.createPluginInstanceAsync (
        description, engine.sampleRate, engine.blockSize,
        [weak = std::weak_ptr<std::atomic<bool>> (aliveToken), this, pending]
        (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
        {
            if (weak.expired())
            {
                // The component is gone: the instance goes with this call.
                unmarkPluginLoading (pending.description);
                return;
            }
            finishPluginLoad (pending, std::move (instance), error);
        });
    // The session is dirty as soon as the slot shows loading, before the outcome is known.
    sessionDirty = true;
}

void MainComponent::finishPluginLoad (const PendingPluginLoad& pending, std::unique_ptr<juce::AudioProcessor> instance,
                                      const juce::String& error)
{
    // Unmarked before the generation check, so a result that is dropped still clears its mark.
    unmarkPluginLoading (pending.description);

    const int slot = pending.slot;
    // A stale or out-of-range result returns here, and the unique_ptr deletes the instance at the
    // end of the call.
    if (slot < 0 || slot >= SlotChain::numSlots || slotLoadGenerations[(size_t) slot] != pending.generation)
        return;

    if (instance != nullptr)
    {
        juce::Logger::writeToLog ("Plugin loaded: " + pending.description.name + ", latency "
                                  + juce::String (instance->getLatencySamples()) + " samples");
        engine.chain.setSlotPlugin (slot, std::move (instance), pending.description, pending.state);
    }
    else
    {
        juce::Logger::writeToLog ("Plugin failed: " + pending.description.name
                                  + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        // The failed slot keeps its description and state through setSlotMissing. Clearing
        // notInstalled and setting loadError makes the card show an error rather than a missing
        // plug-in. It also keeps handlePluginListChanged from retrying it, because that only
        // retries notInstalled slots.
        engine.chain.setSlotMissing (slot, pending.description, pending.state);
        auto& chainSlot = engine.chain.slots[slot];
        chainSlot.notInstalled = false;
        chainSlot.loadError = error.isNotEmpty() ? error : juce::String ("The plugin didn't start.");
    }

    updateSlotCards();
    sessionDirty = true;
}

void MainComponent::removePlugin (int slot)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    auto& chainSlot = engine.chain.slots[slot];
    // Logged while the slot still describes the plug-in being removed.
    juce::Logger::writeToLog ("Slot " + juce::String (slot + 1) + ": removed " + chainSlot.description.name);

    if (chainSlot.instance != nullptr)
        closePluginWindow (chainSlot.instance.get());

    // Makes any background creation still under way for this slot arrive stale and be deleted.
    ++slotLoadGenerations[(size_t) slot];
    engine.chain.clearSlot (slot);
    updateSlotCards();
    sessionDirty = true;
}

void MainComponent::moveSlot (int from, int to)
{
    // Pending loads and list waits are tracked by slot index and generation. Moving while any slot
    // loads would let a result land in whichever plug-in's slot now has that index, so the move is
    // refused.
    for (auto& s : engine.chain.slots)
        if (s.loading)
            return;

    engine.chain.moveSlot (from, to);
    updateSlotCards();
    sessionDirty = true;
}

void MainComponent::setSlotBypass (int slot, bool bypassed)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    // Stored even for a slot without an instance; the slot menu only offers Bypass when there is
    // one.
    engine.chain.slots[slot].bypassed = bypassed;
    updateSlotCards();
    sessionDirty = true;
}

//==============================================================================
void MainComponent::openPluginWindow (int slot)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    auto& chainSlot = engine.chain.slots[slot];
    auto* instance = chainSlot.instance.get();
    if (instance == nullptr)
        return;

    // One window per instance: opening again only brings the existing window to the front.
    auto found = pluginWindows.find (instance);
    if (found == pluginWindows.end())
    {
        const auto& name = chainSlot.description.name;
        juce::Logger::writeToLog ("Opening plugin window: " + name);

        // The window's close request goes through closePluginWindow, so the map stays the only
        // owner of the window.
        auto window = std::make_unique<PluginWindow> (juce::String (slot + 1) + separator + name, *instance,
                                                      [this, instance] { closePluginWindow (instance); });

        // Frame corner to frame corner: the new window has no frame yet, so
        // the window manager takes the position for its frame's corner.
        auto* top = getTopLevelComponent();
        auto corner = top->getScreenPosition();
        if (auto* peer = top->getPeer())
            corner -= juce::Point<int> (peer->getFrameSize().getLeft(), peer->getFrameSize().getTop());

        // Cascades by 30 pixels per slot. With the main frame corner at (100, 50), slot 2 opens at
        // (100 + 40 + 60, 50 + 60 + 60) = (200, 170); jmax keeps x at 0 or more and y at 40 or
        // more.
        window->setTopLeftPosition (juce::jmax (0, corner.x + 40 + 30 * slot),
                                    juce::jmax (40, corner.y + 60 + 30 * slot));
        window->setVisible (true);
        // emplace returns the iterator that the toFront call below uses.
        found = pluginWindows.emplace (instance, std::move (window)).first;
    }

    found->second->toFront (true);
}

void MainComponent::closePluginWindow (juce::AudioProcessor* instance)
{
    // An instance without a window is ignored, so callers can call this for any slot.
    auto found = pluginWindows.find (instance);
    if (found == pluginWindows.end())
        return;

    // Out of the map first: deleting the window may lead back here.
    auto window = std::move (found->second);
    pluginWindows.erase (found);
    window.reset();
}

void MainComponent::closeAllPluginWindows()
{
    // The whole map is taken out and the member cleared before any window is destroyed, so a
    // window that calls closePluginWindow while dying finds nothing to erase.
    auto windows = std::move (pluginWindows);
    pluginWindows.clear();
    windows.clear();
}

//==============================================================================
void MainComponent::updateSlotCards()
{
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& s = engine.chain.slots[i];
        SlotInfo info;
        // The exact negation of isOccupied, written out field by field.
        info.empty = s.instance == nullptr && ! s.notInstalled && ! s.loading && s.loadError.isEmpty();
        info.loading = s.loading;
        info.notInstalled = s.notInstalled;
        info.bypassed = s.bypassed.load();
        info.name = s.description.name;
        info.maker = s.description.manufacturerName;
        info.error = s.loadError;

        if (s.instance != nullptr)
        {
            const auto format = SlotChain::getSlotFormatLabel (s);
            // The separator appears only between a non-empty format label and the channel label;
            // with no format label, only the channel label is shown.
            info.details = format + (format.isNotEmpty() ? separator : juce::String())
                           + SlotChain::getSlotChannelLabel (s);
            info.hasPrograms = hasPrograms (s);
            if (info.hasPrograms)
                info.programName = s.instance->getProgramName (s.instance->getCurrentProgram());
            // Stored for every live instance, with an empty name part when the plug-in has fewer
            // than two programs. checkSlotPrograms reads the key only for slots with programs, and
            // there it matches programKey.
            slotProgramNames[(size_t) i] = juce::String (s.instance->getCurrentProgram()) + ":" + info.programName;
        }

        // A card that does not exist yet is skipped; its info is rebuilt on the next call.
        if (slotCards[(size_t) i] != nullptr)
            slotCards[(size_t) i]->setInfo (info);
    }
}

void MainComponent::checkSlotPrograms()
{
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& s = engine.chain.slots[i];
        if (! hasPrograms (s))
            continue;

        // A mismatch means the program changed outside this code, for example inside the plug-in's
        // own window.
        if (programKey (*s.instance) != slotProgramNames[(size_t) i])
        {
            // One refresh rewrites every slot's key, so the scan stops at the first mismatch.
            updateSlotCards();
            sessionDirty = true;
            return;
        }
    }
}

//==============================================================================
MainComponent::SlotTarget MainComponent::getSlotTarget (int slot) const
{
    // An out-of-range slot gives a default target, and isSlotTargetCurrent refuses such slots
    // anyway.
    if (slot < 0 || slot >= SlotChain::numSlots)
        return {};
    // The instance pointer alone is not enough: a new instance can reuse a freed address. A
    // moveSlot changes the instance without bumping the generation, so both values must match.
    return { engine.chain.slots[slot].instance.get(), slotLoadGenerations[(size_t) slot] };
}

bool MainComponent::isSlotTargetCurrent (int slot, const SlotTarget& target) const
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return false;
    const auto now = getSlotTarget (slot);
    return now.instance == target.instance && now.generation == target.generation;
}

juce::PopupMenu MainComponent::buildSlotMenu (int slot) const
{
    // The slot is clamped so an out-of-range index reads slot 0 or the last slot, while Move left
    // and Move right still test the raw index.
    const auto& s = engine.chain.slots[juce::jlimit (0, SlotChain::numSlots - 1, slot)];
    const bool hasInstance = s.instance != nullptr;

    juce::PopupMenu menu;
    // Item IDs 1 to 6 are the cases in handleSlotMenuResult; the two must stay in step.
    menu.addItem (1, "Open", hasInstance);
    menu.addItem (2, "Bypass", hasInstance, s.bypassed.load());
    // Always enabled, so an empty slot can also open the picker from here.
    menu.addItem (3, "Replace" + ellipsis);
    menu.addSeparator();
    menu.addItem (4, "Move left", slot > 0);
    menu.addItem (5, "Move right", slot < SlotChain::numSlots - 1);
    menu.addSeparator();
    menu.addItem (6, "Remove");
    return menu;
}

void MainComponent::showSlotMenu (int slot)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    // Captured before the menu opens, so the answer can be checked against the slot as it was
    // then.
    const auto target = getSlotTarget (slot);
    auto options = juce::PopupMenu::Options().withParentComponent (this);
    if (auto* card = slotCards[(size_t) slot].get())
        options = options.withTargetComponent (card);

    buildSlotMenu (slot).showMenuAsync (options, [weak = std::weak_ptr<std::atomic<bool>> (aliveToken), this,
                                                  slot, target] (int result)
    {
        if (! weak.expired())
            handleSlotMenuResult (slot, result, target);
    });
}

void MainComponent::handleSlotMenuResult (int slot, int result, const SlotTarget& target)
{
    // The slot may hold another plug-in by now (a creation finished, a set
    // song or a project changed the sound): then the answer is for nothing.
    if (result <= 0 || ! isSlotTargetCurrent (slot, target))
        return;

    // Result 0, a dismissed menu, has already returned above.
    switch (result)
    {
        case 1: openPluginWindow (slot); break;
        case 2:
            // Checked again because the menu only enabled Bypass for a live instance.
            if (engine.chain.slots[slot].instance != nullptr)
                setSlotBypass (slot, ! engine.chain.slots[slot].bypassed.load());
            break;
        case 3: showPluginPicker (slot); break;
        case 4: moveSlot (slot, slot - 1); break;
        case 5: moveSlot (slot, slot + 1); break;
        case 6: removePlugin (slot); break;
        default: break;
    }
}

//==============================================================================
juce::PopupMenu MainComponent::buildProgramMenu (juce::AudioProcessor& processor)
{
    // Item IDs are the program index plus one, since 0 means the menu was dismissed;
    // handleProgramMenuResult subtracts the one.
    const int count = processor.getNumPrograms();
    const int current = processor.getCurrentProgram();
    juce::PopupMenu menu;

    // Grouped only when every name holds a colon. With no programs, or at the first name without
    // one, the flat or chunked layout is used.
    bool allGrouped = count > 0;
    for (int i = 0; i < count && allGrouped; ++i)
        allGrouped = processor.getProgramName (i).containsChar (':');

    if (allGrouped)
    {
        juce::StringArray groupNames;
        std::vector<juce::PopupMenu> groups;
        for (int i = 0; i < count; ++i)
        {
            const auto name = processor.getProgramName (i);
            // "Bass: Deep Sub" goes into submenu "Bass" as "Deep Sub". Groups follow first
            // appearance, and programs of one group that are not next to each other still share
            // its submenu.
            const auto group = name.upToFirstOccurrenceOf (":", false, false).trim();
            int index = groupNames.indexOf (group);
            if (index < 0)
            {
                groupNames.add (group);
                groups.emplace_back();
                index = groupNames.size() - 1;
            }
            groups[(size_t) index].addItem (i + 1, name.fromFirstOccurrenceOf (":", false, false).trim(), true,
                                            i == current);
        }
        for (int g = 0; g < groupNames.size(); ++g)
            menu.addSubMenu (groupNames[g], groups[(size_t) g]);
        return menu;
    }

    // Forty or fewer programs stay in one flat list.
    if (count <= 40)
    {
        for (int i = 0; i < count; ++i)
            menu.addItem (i + 1, programItemText (processor, i), true, i == current);
        return menu;
    }

    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    // Larger lists are cut into submenus of 25: 60 programs give submenus labelled from 1 to 25,
    // 26 to 50 and 51 to 60, each pair joined by dash.
    for (int start = 0; start < count; start += 25)
    {
        const int end = juce::jmin (count, start + 25);
        juce::PopupMenu group;
        for (int i = start; i < end; ++i)
            group.addItem (i + 1, programItemText (processor, i), true, i == current);
        menu.addSubMenu (juce::String (start + 1) + dash + juce::String (end), group);
    }
    return menu;
}

void MainComponent::showProgramMenu (int slot)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    auto* instance = engine.chain.slots[slot].instance.get();
    if (instance == nullptr)
        return;

    const auto target = getSlotTarget (slot);
    // The target is taken after the instance check, so the menu only opens for a live instance.
    auto options = juce::PopupMenu::Options().withParentComponent (this).withMinimumWidth (180);
    if (auto* card = slotCards[(size_t) slot].get())
        options = options.withTargetComponent (card);

    buildProgramMenu (*instance).showMenuAsync (options, [weak = std::weak_ptr<std::atomic<bool>> (aliveToken),
                                                          this, slot, target] (int result)
    {
        if (! weak.expired())
            handleProgramMenuResult (slot, result, target);
    });
}

void MainComponent::handleProgramMenuResult (int slot, int result, const SlotTarget& target)
{
    if (result <= 0 || ! isSlotTargetCurrent (slot, target))
        return;

    auto* instance = engine.chain.slots[slot].instance.get();
    // An index the plug-in doesn't have would reach it as a program value
    // out of its range.
    if (instance == nullptr || result - 1 >= instance->getNumPrograms())
        return;

    // updateSlotCards also stores the new program key, so checkSlotPrograms does not report this
    // change a second time.
    instance->setCurrentProgram (result - 1);
    updateSlotCards();
    sessionDirty = true;
}

//==============================================================================
void MainComponent::handlePluginListChanged()
{
    logPluginList();

    if (pluginPicker != nullptr && catalog != nullptr)
        pluginPicker->setDescriptions (catalog->getVisibleList());

    if (catalog == nullptr)
        return;

    // The plug-ins that waited for the list, in their slots still.
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& s = engine.chain.slots[i];
        // A slot still waits only if its recorded wait generation is the current one and it still
        // loads with no instance; any load, removal or apply since then has bumped the generation.
        const bool waited = slotListWaits[(size_t) i] == slotLoadGenerations[(size_t) i]
                         && s.loading && s.instance == nullptr;
        if (! waited || catalog->waitsForList (s.description))
            continue;

        // Cleared first, and the description and state passed as copies, because placeStoredPlugin
        // changes the very slot that s refers to.
        slotListWaits[(size_t) i] = -1;
        placeStoredPlugin (i, juce::PluginDescription (s.description), juce::MemoryBlock (s.savedState),
                           s.bypassed.load());
    }

    // Slots that failed to start have notInstalled cleared, so this pass only retries plug-ins
    // that were missing and may now be in the list.
    for (int i = 0; i < SlotChain::numSlots; ++i)
    {
        const auto& s = engine.chain.slots[i];
        if (! s.notInstalled)
            continue;

        if (const auto found = catalog->findInstalled (s.description))
            loadPluginIntoSlot (i, *found, juce::MemoryBlock (s.savedState), s.bypassed.load());
    }
}

void MainComponent::placeStoredPlugin (int slot, const juce::PluginDescription& stored,
                                       const juce::MemoryBlock& state, bool bypass, const juce::StringArray& notReloading)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    auto& chain = engine.chain;

    // The description as stored names what the last run was loading; the
    // list is not needed to leave it out.
    const bool waits = catalog != nullptr && catalog->waitsForList (stored);
    // found is only looked up when the list holds an answer; known is the installed description if
    // there is one, otherwise the stored one.
    std::optional<juce::PluginDescription> found;
    if (catalog != nullptr && ! waits)
        found = catalog->findInstalled (stored);
    const auto& known = found.has_value() ? *found : stored;

    // A plug-in whose loading was under way when the last run ended is not created again. The slot
    // keeps its description, state and bypass under an error, so saving keeps them, and its name
    // is collected once in notReloadedPlugins.
    if ((found || waits) && notReloading.contains (known.createIdentifierString()))
    {
        juce::Logger::writeToLog ("Slot " + juce::String (slot + 1) + ": not loading " + known.name
                                  + " (last run ended while loading it)");
        // Makes any creation still pending for this slot arrive stale.
        ++slotLoadGenerations[(size_t) slot];
        chain.setSlotMissing (slot, known, state);
        auto& s = chain.slots[slot];
        s.notInstalled = false;
        s.loading = false;
        s.loadError = notReloadedText;
        s.bypassed = bypass;
        chain.prepare();
        notReloadedPlugins.addIfNotAlreadyThere (known.name);
    }
    else if (waits)
    {
        // Reading a list of a hundred thousand plug-ins takes seconds: the
        // window does not wait for it, the slot does, shown loading, with
        // its description and state kept for the session.
        if (auto* instance = chain.slots[slot].instance.get())
            closePluginWindow (instance);
        // The wait records the new generation, which is exactly what handlePluginListChanged
        // compares against later.
        slotListWaits[(size_t) slot] = ++slotLoadGenerations[(size_t) slot];
        chain.setSlotLoading (slot, stored);
        chain.slots[slot].savedState = state;
        chain.slots[slot].bypassed = bypass;
        juce::Logger::writeToLog ("Slot " + juce::String (slot + 1) + ": " + stored.name
                                  + " waits for the plug-in list");
    }
    else if (found)
    {
        // Created in the background; a newer apply drops the result.
        loadPluginIntoSlot (slot, *found, state, bypass);
    }
    else
    {
        // Not in the list: the slot shows the plug-in as not installed with its state kept, and
        // handlePluginListChanged loads it if a later list finds it.
        ++slotLoadGenerations[(size_t) slot];
        chain.setSlotMissing (slot, stored, state);
        chain.slots[slot].bypassed = bypass;
    }
    updateSlotCards();
}

//==============================================================================
void MainComponent::showPluginPicker (int slot)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    // Any open overlay is closed before the picker takes the whole component.
    closeOverlay();

    std::vector<juce::PluginDescription> list;
    if (catalog != nullptr)
        list = catalog->getVisibleList();

    const auto& s = engine.chain.slots[slot];
    const bool occupied = isOccupied (s);

    juce::Logger::writeToLog ("Opening plugin list for slot " + juce::String (slot + 1)
                              + (occupied ? " (replace " + s.description.name + ")" : juce::String())
                              + ": " + juce::String ((int) list.size()) + " plugins, "
                              + juce::String (pickerLists.favorites.size()) + " favorites, "
                              + juce::String (pickerLists.recent.size()) + " recent, "
                              + juce::String (pickerLists.hidden.size()) + " hidden, open: "
                              + (pickerLists.open.isEmpty() ? juce::String ("none")
                                                            : pickerLists.open.joinIntoString (", ")));

    // The current description is passed only for an occupied slot, so the picker knows it is
    // replacing.
    pluginPicker = std::make_unique<PluginPicker> (std::move (list), slot, getSlotCardBounds (slot), &pickerLists,
                                                   occupied ? &s.description : nullptr);
    auto* picker = pluginPicker.get();

    picker->onClose = [this, picker]
    {
        // Deferred because retiring the picker while its own callback is on the stack would
        // destroy it mid-call.
        postCall ([this, picker]
        {
            // A picker that was replaced meanwhile is not this one.
            if (pluginPicker.get() == picker)
                retirePluginPicker();
        });
    };
    picker->onListsChanged = [this] { postCall ([this] { savePickerLists(); }); };
    picker->onChoose = [this, picker, slot, occupied] (const juce::PluginDescription& description)
    {
        // The picker closes first, and the choice is handled in a later call with its own copy of
        // the description.
        if (picker->onClose != nullptr)
            picker->onClose();
        postCall ([this, slot, occupied, description] { pluginChosen (slot, occupied, description); });
    };
    picker->onRescan = [this, picker]
    {
        if (catalog == nullptr)
            return;
        // The picker's status text is set right after starting the scan, and updatePickerStatus
        // refreshes it later.
        catalog->startScan (true);
        picker->setStatusText (catalog->getStatusText());
    };

    if (catalog != nullptr)
        picker->setStatusText (catalog->getStatusText());

    addAndMakeVisible (*picker);
    picker->setBounds (getLocalBounds());
    juce::Logger::writeToLog ("Plugin list shown");
}

void MainComponent::pluginChosen (int slot, bool occupied, const juce::PluginDescription& description)
{
    if (slot < 0 || slot >= SlotChain::numSlots)
        return;

    juce::Logger::writeToLog ("Plugin chosen for slot " + juce::String (slot + 1) + ": "
                              + description.manufacturerName + ": " + description.name
                              + " (" + description.pluginFormatName + ")");

    const auto& s = engine.chain.slots[slot];
    if (occupied)
    {
        // A different plug-in asks before replacing. The same plug-in is reloaded from its kept
        // state only when the slot is neither live nor loading; a live one is left as it is.
        if (description.createIdentifierString() != s.description.createIdentifierString())
            confirmReplacePlugin (slot, description);
        else if (s.instance == nullptr && ! s.loading)
            loadPluginIntoSlot (slot, description, juce::MemoryBlock (s.savedState), s.bypassed.load());
        return;
    }

    // Only a choice for an empty slot is added to the recent list here; a replacement is added
    // once confirmed.
    pickerLists.addRecent (description.createIdentifierString());
    savePickerLists();
    // A fresh choice starts with no state and not bypassed.
    loadPluginIntoSlot (slot, description, {}, false);
}

void MainComponent::confirmReplacePlugin (int slot, const juce::PluginDescription& description)
{
    const auto current = engine.chain.slots[slot].description.name;
    const auto text = "Replace " + current + " in slot " + juce::String (slot + 1) + " with " + description.name
                      + "?\n\nThe settings of " + current + " will be lost.";

    auto dialog = std::make_unique<MessageDialog> ("REPLACE PLUGIN", text, juce::StringArray { "CANCEL", "REPLACE" });
    // Index 1 is REPLACE; Cancel or any other answer only closes the dialog.
    dialog->onButton = [this, slot, description] (int index)
    {
        // Posted, because closeOverlay destroys the dialog whose button callback is running.
        postCall ([this, slot, description, index]
        {
            closeOverlay();
            if (index != 1)
                return;
            pickerLists.addRecent (description.createIdentifierString());
            savePickerLists();
            loadPluginIntoSlot (slot, description, {}, false);
            sessionDirty = true;
        });
    };
    showOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::savePickerLists()
{
    // Without settings the lists stay in memory only.
    if (settings != nullptr)
        settings->setValue (settingKeys::pluginList, pickerLists.toXmlString());
}

void MainComponent::retirePluginPicker()
{
    if (pluginPicker == nullptr)
        return;

    // The callbacks are cleared before the picker is handed to retireComponent, so it can no
    // longer call back into this component.
    pluginPicker->onClose = nullptr;
    pluginPicker->onChoose = nullptr;
    pluginPicker->onRescan = nullptr;
    pluginPicker->onListsChanged = nullptr;
    retireComponent (std::move (pluginPicker));
}

void MainComponent::updatePickerStatus()
{
    // Does nothing when no picker is open or there is no catalog.
    if (pluginPicker != nullptr && catalog != nullptr)
        pluginPicker->setStatusText (catalog->getStatusText());
}
}
