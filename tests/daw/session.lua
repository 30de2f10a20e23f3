-- VORNA in a real DAW: Ardour 7 driven headless through ardour7-lua, with the
-- Dummy backend. tests/daw/run.sh (make daw-test) runs it; by hand:
--
--   ardour7-lua tests/daw/session.lua PHASE FORMAT WORK_DIR [PRESET_TABLE]
--
-- FORMAT is lv2, vst3 or none; none builds the same session without VORNA, so
-- what Ardour does on its own can be told from what VORNA does in it.
-- PHASE:
--   create  a new session: a "Plate" bus whose own noise generator (Ardour's
--           ACE Noise) feeds VORNA, and a "Key" bus with a second generator
--           whose output goes only to VORNA's side-chain, added as Ardour adds
--           one. Checks the values Ardour shows on insertion, after loading each
--           factory preset through Ardour's own preset path (the LV2's; the
--           table is PRESET_TABLE, presets/factory.json) and after setting
--           them, exports the plate with the key muted ("open") and sounding
--           ("keyed"), checks both files and the ducking, then exports once more
--           with "Tail Amount" drawn in an automation lane (0, then 100) and
--           checks the tail follows the lane; saves.
--   reload  loads the saved session: the values Ardour shows, the side-chain's
--           connection, and the same two exports, which must sound as before.
--   reopen  loads the saved session, checks the values and quits without an
--           export: Ardour 7.3 alone sometimes crashes in or after an export
--           (never seen without one), so this run's exit belongs to VORNA.
--
-- Prints "PASS <check>" or "FAIL <check>: <what was seen>" per check and
-- "STEP <what>" as it goes, flushed at once so a crash keeps what came before.

local phase, format, workDir, presetTable = arg[1], arg[2], arg[3], arg[4]
assert (phase and format and workDir, "usage: session.lua create|reload|reopen lv2|vst3|none WORK_DIR [PRESET_TABLE]")

local sessionDir = workDir .. "/session"
local exportDir = workDir .. "/export"
local sessionName = "daw-test"
local sampleRate = 48000
local exportSeconds = 4
-- The reverb and the ducking envelopes (20 ms attack, 2.5 s release of the slow
-- one) have settled by then; the first half of each export is not measured.
local measureFromSeconds = 2
local exportPreset = "0c7d1e52-5f43-4c3e-9d7e-7a1b2c3d4e5f" -- tests/daw/export/daw-test.preset
local lv2Uri = "urn:keldmare:vorna"
local vst3Name = "VORNA"

-- Ducking with the key against the same export without it: the plate's own
-- input never reaches the detector with the side-chain selected, so a working
-- side-chain takes the tail down by far more than this, and a missing one not at all.
local minDuckingDb = 20
-- A tail fed -18 dBFS noise with the mix at 100 % is louder than this.
local minOpenDb = -40
-- The same saved session renders the same level again: the generators' noise
-- differs from run to run, so levels are compared, not samples.
local maxReloadDifferenceDb = 0.5

local function say (line)
    io.stdout:write (line, "\n")
    io.stdout:flush()
end

local function check (ok, what, detail)
    if ok then
        say ("PASS " .. what)
    else
        say ("FAIL " .. what .. (detail and (": " .. detail) or ""))
    end
    return ok
end

local function step (what)
    say ("STEP " .. what)
end

--------------------------------------------------------------------------------
-- VORNA's parameters as Ardour names them, in their own units: the range, the
-- default, and the value this test sets (most differ from the default, so a
-- reload that forgets them shows). Choices and switches are indices.
local params = {
    { id = "voicing",     name = "Voicing",      min = 0,    max = 1,    default = 0,                 set = 1,    choices = { "VOCAL", "PERC" } },
    { id = "predelay",    name = "Pre-Delay",    min = 0,    max = 200,  default = 24,                set = 50 },
    { id = "decay",       name = "Decay",        min = 0.2,  max = 8,    default = 2.2,               set = 1.5,  log = true },
    { id = "tone",        name = "Tone",         min = -100, max = 100,  default = 0,                 set = -20 },
    { id = "width",       name = "Width",        min = 0,    max = 100,  default = 100,               set = 80 },
    { id = "mix",         name = "Mix",          min = 0,    max = 100,  default = 100,               set = 100 },
    { id = "tailMode",    name = "Tail",         min = 0,    max = 2,    default = 1,                 set = 1,    choices = { "OFF", "DUCK", "GATE" } },
    { id = "tailAmount",  name = "Tail Amount",  min = 0,    max = 100,  default = 50,                set = 100 },
    { id = "tailHold",    name = "Tail Hold",    min = 10,   max = 2000, default = 342.5997314453125, set = 100,  log = true },
    { id = "tailRelease", name = "Tail Release", min = 20,   max = 3000, default = 400.2511291503906, set = 2000, log = true },
    { id = "tailSync",    name = "Tail Sync",    min = 0,    max = 1,    default = 0,                 set = 0,    choices = { "false", "true" } },
    { id = "scSource",    name = "Sidechain",    min = 0,    max = 1,    default = 0,                 set = 1,    choices = { "INT", "EXT" } },
    { id = "skin",        name = "Skin",         min = 0,    max = 1,    default = 0,                 set = 1,    choices = { "Dark", "Light" } },
}

-- An LV2 parameter is shown in its own units; a VST3 one as the normalised
-- value the plug-in reports (Ardour formats it with the plug-in's own text).
local function toArdour (p, value)
    if format ~= "vst3" then
        return value
    end
    if p.log then
        return math.log (value / p.min) / math.log (p.max / p.min)
    end
    return (value - p.min) / (p.max - p.min)
end

local function closeEnough (p, shown, expected)
    local span = (format == "vst3") and 1 or (p.max - p.min)
    return math.abs (shown - expected) <= 1e-3 * span
end

--------------------------------------------------------------------------------
-- Float WAV files as Ardour exports them with tests/daw/export/daw-test.format.
local function readWav (path)
    local f = io.open (path, "rb")
    if not f then
        return nil, "no file " .. path
    end
    local data = f:read ("a")
    f:close()
    if #data < 12 or data:sub (1, 4) ~= "RIFF" or data:sub (9, 12) ~= "WAVE" then
        return nil, "not a RIFF/WAVE file"
    end
    if string.unpack ("<I4", data, 5) + 8 ~= #data then
        return nil, "RIFF size " .. (string.unpack ("<I4", data, 5) + 8) .. " is not the file size " .. #data .. " (unfinished file)"
    end
    local pos, channels, bits, formatTag, samples, samplesAt = 13, nil, nil, nil, nil, nil
    while pos + 8 <= #data do
        local id, size = data:sub (pos, pos + 3), string.unpack ("<I4", data, pos + 4)
        if id == "fmt " then
            formatTag, channels = string.unpack ("<I2I2", data, pos + 8)
            bits = string.unpack ("<I2", data, pos + 22)
        elseif id == "data" then
            if pos + 8 + size > #data + 1 then
                return nil, "data chunk runs past the end of the file"
            end
            samples, samplesAt = size // 4, pos + 8
        end
        pos = pos + 8 + size + (size % 2)
    end
    if not samples or not channels then
        return nil, "no fmt or data chunk"
    end
    if bits ~= 32 or (formatTag ~= 3 and formatTag ~= 0xFFFE) then
        return nil, "not 32-bit float (format " .. tostring (formatTag) .. ", " .. tostring (bits) .. " bits)"
    end
    return { data = data, at = samplesAt, channels = channels, frames = samples // channels }
end

local function db (x)
    return x > 0 and 20 * math.log (x, 10) or -math.huge
end

-- RMS in dBFS from fromSeconds to toSeconds (default: the measured stretch to
-- the end; all channels), and the count of samples that are not finite.
local function measure (wav, fromSeconds, toSeconds)
    local first = (fromSeconds or measureFromSeconds) * sampleRate
    local last = (toSeconds or math.huge) * sampleRate
    local sum, count, nonFinite = 0, 0, 0
    local fmt = "<" .. string.rep ("f", wav.channels)
    local stride = 4 * wav.channels
    for frame = 0, wav.frames - 1 do
        local values = table.pack (string.unpack (fmt, wav.data, wav.at + frame * stride))
        for c = 1, wav.channels do
            local x = values[c]
            if x ~= x or x == math.huge or x == -math.huge then
                nonFinite = nonFinite + 1
            elseif frame >= first and frame < last then
                sum, count = sum + x * x, count + 1
            end
        end
    end
    return db (math.sqrt (sum / math.max (count, 1))), nonFinite
end

--------------------------------------------------------------------------------
-- Ardour

local function startSession (create)
    ARDOUR.config():set_hide_dummy_backend (false)
    local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
    assert (backend, "Ardour has no Dummy backend")
    local session
    if create then
        session = create_session (sessionDir, sessionName, sampleRate)
    else
        session = load_session (sessionDir, sessionName)
    end
    assert (session, "Ardour could not " .. (create and "create" or "load") .. " the session in " .. sessionDir)
end

local function waitCycles (n)
    -- Lets the engine run n process cycles: values a plug-in reports reach Ardour there.
    assert (ARDOUR.LuaAPI.wait_for_process_callback (n, 10000), "the engine does not run")
end

local function addBus (name)
    Session:new_audio_route (2, 2, nil, 1, name, ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order)
    -- By name, not the returned list's front(): that is a reference into a list
    -- Lua collects, and the route object would dangle once it has.
    local bus = Session:route_by_name (name)
    local noise = ARDOUR.LuaAPI.new_luaproc (Session, "ACE Noise") -- white, -18 dBFS
    assert (not noise:isnil(), "Ardour has no ACE Noise")
    bus:add_processor_by_index (noise, 0, nil, true)
    return bus
end

local function findVorna (route)
    local i = 0
    while true do
        local proc = route:nth_plugin (i)
        if proc:isnil() then
            return nil
        end
        if proc:name():find ("VORNA", 1, true) then
            return proc
        end
        i = i + 1
    end
end

-- VORNA's controls as Ardour holds them, by the name Ardour shows.
local function controlsOf (proc)
    local auto = proc:to_automatable()
    local controls = {}
    for parameter in auto:all_automatable_params():iter() do
        local control = auto:automation_control (parameter, false)
        if not control:isnil() then
            controls[control:desc().label] = control
        end
    end
    return controls
end

-- Checks every control Ardour shows against the expected values: a table by
-- parameter id, or the name of a column of params.
local function checkShown (proc, what, key)
    local controls = controlsOf (proc)
    local wrong = {}
    for _, p in ipairs (params) do
        local control = controls[p.name]
        local expected = toArdour (p, type (key) == "table" and key[p.id] or p[key])
        if not control then
            wrong[#wrong + 1] = p.name .. " missing"
        else
            local shown = control:get_value()
            say (string.format ("VALUE %s %s %.6g", type (key) == "table" and what or key, p.name, shown))
            if not closeEnough (p, shown, expected) then
                wrong[#wrong + 1] = string.format ("%s %.4g (expects %.4g)", p.name, shown, expected)
            end
        end
    end
    return check (#wrong == 0, what, table.concat (wrong, ", "))
end

local function setValues (proc)
    local controls = controlsOf (proc)
    for _, p in ipairs (params) do
        if controls[p.name] then
            controls[p.name]:set_value (toArdour (p, p.set), PBD.GroupControlDisposition.NoGroup)
        end
    end
end

-- Connects the key bus's outputs to the side-chain's inputs only (not to the master).
local function connectKey (key, sideChain)
    local out = key:output()
    out:disconnect_all (nil)
    local keyPorts = out:n_ports():n_audio()
    for i = 0, sideChain:n_ports():n_audio() - 1 do
        sideChain:audio (i):connect (out:audio (i % keyPorts):name())
    end
end

local function keyReachesSideChain (key, sideChain)
    local out = key:output()
    for i = 0, sideChain:n_ports():n_audio() - 1 do
        if sideChain:audio (i):connected_to (out:audio (i % out:n_ports():n_audio()):name()) then
            return true
        end
    end
    return false
end

local function setKeyMuted (key, muted)
    key:mute_control():set_value (muted and 1 or 0, PBD.GroupControlDisposition.NoGroup)
    waitCycles (4)
end

-- Exports the master bus and checks the file; returns its RMS in dBFS (and the
-- file) or nil.
local function exportAndCheck (name, seconds)
    seconds = seconds or exportSeconds
    local export = Session:simple_export()
    if not check (export:set_preset (exportPreset), "Ardour has the test's export format") then
        return nil
    end
    export:set_folder (exportDir)
    export:set_name (name)
    export:set_range (0, seconds * sampleRate)
    step ("export " .. name)
    local ran = export:run_export()
    local path = exportDir .. "/" .. name .. ".wav"
    local wav, problem = readWav (path)
    if not check (ran and wav ~= nil and wav.frames == seconds * sampleRate and wav.channels == 2,
                  "export " .. name .. " writes a complete stereo WAV",
                  problem or (not ran and "Ardour reports the export failed")
                      or string.format ("%d frames, %d channels", wav.frames, wav.channels)) then
        return nil
    end
    local rms, nonFinite = measure (wav)
    say (string.format ("LEVEL %s %.2f dBFS", name, rms))
    check (nonFinite == 0, "export " .. name .. " holds only finite samples", nonFinite .. " are not")
    return rms, wav
end

--------------------------------------------------------------------------------
-- The factory presets, read from the table every preset file is made from.

-- A setting's value as the plug-in holds it: a choice's index, or the number.
local function settingValue (p, text)
    text = text:gsub ('^"', ''):gsub ('"$', '')
    if p.choices then
        for i, choice in ipairs (p.choices) do
            if choice == text then
                return i - 1
            end
        end
        return nil
    end
    return tonumber (text)
end

local function readPresetTable ()
    local f = presetTable and io.open (presetTable, "r")
    if not f then
        return nil
    end
    local text = f:read ("a")
    f:close()
    local presets = {}
    for name, settings in text:gmatch ('"name":%s*"(.-)".-"settings":%s*(%b{})') do
        local values = {}
        for id, value in settings:gmatch ('"(%w+)":%s*([^,}]+)') do
            for _, p in ipairs (params) do
                if p.id == id then
                    values[id] = settingValue (p, value:match ("^%s*(.-)%s*$"))
                end
            end
        end
        presets[#presets + 1] = { name = name, values = values }
    end
    return presets
end

-- Every factory preset loaded as Ardour's preset menu loads it; Ardour's
-- controls must then show the preset's values, and the skin the user chose.
local function loadFactoryPresets (proc)
    local presets = readPresetTable ()
    if not check (presets and #presets > 0, "the factory preset table is readable", tostring (presetTable)) then
        return
    end
    local controls = controlsOf (proc)
    controls["Skin"]:set_value (toArdour (params[13], 1), PBD.GroupControlDisposition.NoGroup)
    waitCycles (4)
    local plugin = proc:to_insert():plugin (0)
    local listed, unlabelled = 0, {}
    for record in plugin:get_info():get_presets (false):iter() do
        -- A VST3's presets in the user's folder count as the user's in Ardour.
        if not record.user or format == "vst3" then
            listed = listed + 1
            if record.label == "" then
                unlabelled[#unlabelled + 1] = record.uri
            end
        end
    end
    check (listed == #presets and #unlabelled == 0, "Ardour lists exactly the factory presets, each labelled",
           string.format ("%d listed, %d in the table, unlabelled: %s", listed, #presets, table.concat (unlabelled, " ")))
    for _, preset in ipairs (presets) do
        local record = plugin:preset_by_label (preset.name)
        -- A load that never returns (the VST3's in Ardour 7.3, once) shows as the
        -- last step when run.sh's time limit ends the run.
        step ("load preset " .. preset.name)
        if check (record and record.valid and plugin:load_preset (record), "Ardour loads the preset " .. preset.name) then
            waitCycles (8)
            preset.values.skin = 1
            checkShown (proc, "Ardour shows the values of " .. preset.name, preset.values)
        end
    end
end

-- "Tail Amount" drawn in an automation lane: 0 (no ducking) for the first half of
-- an export with the key sounding, 100 (full ducking) for the second. The tail
-- must follow the lane: as loud as with the key muted, then ducked as deeply as
-- by the fixed setting. The lane is then switched off and the value set back.
local automatedSeconds = 6
local switchSeconds = 3

local function automateTailAmount (proc)
    local control = controlsOf (proc)["Tail Amount"]
    local lane
    for n = 0, 40 do
        -- Ardour raises an error for a parameter that is no input (the latency port).
        local ok, al, _, pd = pcall (ARDOUR.LuaAPI.plugin_automation, proc, n)
        if ok and al and not al:isnil() and pd.label == "Tail Amount" then
            lane = al
            break
        end
    end
    if not check (control and lane, "Ardour has an automation lane for Tail Amount") then
        return
    end
    local lower = toArdour (params[8], 0)
    local upper = toArdour (params[8], 100)
    lane:clear_list ()
    lane:add (Temporal.timepos_t (0), lower, false, false)
    lane:add (Temporal.timepos_t (switchSeconds * sampleRate), lower, false, false)
    lane:add (Temporal.timepos_t (switchSeconds * sampleRate + 480), upper, false, false)
    lane:add (Temporal.timepos_t (automatedSeconds * sampleRate), upper, false, false)
    control:set_automation_state (ARDOUR.AutoState.Play)
    local _, wav = exportAndCheck ("automated", automatedSeconds)
    control:set_automation_state (ARDOUR.AutoState.Off)
    control:set_value (upper, PBD.GroupControlDisposition.NoGroup)
    waitCycles (4)
    if wav then
        local free = measure (wav, measureFromSeconds, switchSeconds)
        local ducked = measure (wav, switchSeconds + 1, automatedSeconds)
        say (string.format ("LEVEL automated %.2f dBFS before the switch, %.2f dBFS after", free, ducked))
        check (free > minOpenDb and free - ducked >= minDuckingDb, "the tail follows Tail Amount's automation lane",
               string.format ("%.1f dBFS, then %.1f dBFS (needs %d dB down)", free, ducked, minDuckingDb))
    end
end

local function readLevel (name)
    local wav = readWav (exportDir .. "/" .. name .. ".wav")
    return wav and measure (wav) or nil
end

--------------------------------------------------------------------------------

local function create ()
    startSession (true)
    step ("session created")
    local plate = addBus ("Plate")
    local key = addBus ("Key")
    key:output():disconnect_all (nil)

    if format == "none" then
        local open = exportAndCheck ("create-open")
        check (open and open > minOpenDb, "Ardour alone exports its noise", open and string.format ("%.1f dBFS", open))
        check (Session:save_state ("", false, false, false, false, false) == 0, "Ardour saves the session")
        return
    end

    local vorna
    if format == "lv2" then
        vorna = ARDOUR.LuaAPI.new_plugin (Session, lv2Uri, ARDOUR.PluginType.LV2, "")
    else
        vorna = ARDOUR.LuaAPI.new_plugin (Session, vst3Name, ARDOUR.PluginType.VST3, "")
    end
    if not check (not vorna:isnil() and plate:add_processor_by_index (vorna, 1, nil, true) == 0,
                  "Ardour loads VORNA's " .. format:upper()) then
        return
    end
    step ("VORNA inserted")
    waitCycles (8)
    checkShown (vorna, "Ardour shows VORNA's defaults on insertion", "default")
    loadFactoryPresets (vorna)
    setValues (vorna)
    waitCycles (8)
    checkShown (vorna, "Ardour shows the values it set", "set")

    -- Ardour's own side-chain: what "Add Sidechain" in the pin dialog does.
    check (plate:add_sidechain (vorna), "Ardour adds a side-chain to VORNA")
    local sideChain = vorna:to_insert():sidechain_input()
    if not check (not sideChain:isnil() and sideChain:n_ports():n_audio() > 0, "the side-chain has inputs") then
        return
    end
    say ("SIDECHAIN " .. sideChain:n_ports():n_audio() .. " input port(s)")
    connectKey (key, sideChain)

    setKeyMuted (key, true)
    local open = exportAndCheck ("create-open")
    setKeyMuted (key, false)
    local keyed = exportAndCheck ("create-keyed")
    if open then
        check (open > minOpenDb, "the tail sounds with the key muted", string.format ("%.1f dBFS", open))
    end
    if open and keyed then
        check (open - keyed >= minDuckingDb, "DUCK keyed through Ardour's side-chain lowers the tail",
               string.format ("%.1f dB down (%.1f -> %.1f dBFS), needs %d", open - keyed, open, keyed, minDuckingDb))
    end
    automateTailAmount (vorna)
    check (Session:save_state ("", false, false, false, false, false) == 0, "Ardour saves the session")
end

local function reload (exports)
    startSession (false)
    step ("session loaded")
    local plate, key = Session:route_by_name ("Plate"), Session:route_by_name ("Key")
    if not check (not plate:isnil() and not key:isnil(), "the session holds its buses") then
        return
    end
    if format == "none" then
        if exports then
            local open, before = exportAndCheck ("reload-open"), readLevel ("create-open")
            check (open and before and math.abs (open - before) <= maxReloadDifferenceDb,
                   "the reloaded session sounds as saved", string.format ("%s dBFS, was %s", open, before))
        end
        return
    end

    local vorna = findVorna (plate)
    if not check (vorna ~= nil, "the reloaded session holds VORNA") then
        return
    end
    waitCycles (8)
    checkShown (vorna, "Ardour shows the saved values after reloading", "set")
    local sideChain = vorna:to_insert():sidechain_input()
    check (not sideChain:isnil() and keyReachesSideChain (key, sideChain), "the key still feeds VORNA's side-chain")
    if not exports then
        return
    end

    setKeyMuted (key, true)
    local open = exportAndCheck ("reload-open")
    setKeyMuted (key, false)
    local keyed = exportAndCheck ("reload-keyed")
    local openBefore = readLevel ("create-open")
    if open and keyed and openBefore then
        check (math.abs (open - openBefore) <= maxReloadDifferenceDb, "the reloaded session sounds as saved",
               string.format ("%.1f dBFS, was %.1f", open, openBefore))
        check (open - keyed >= minDuckingDb, "DUCK keyed through Ardour's side-chain lowers the tail after reloading",
               string.format ("%.1f dB down, needs %d", open - keyed, minDuckingDb))
    end
end

if phase == "create" then
    create()
elseif phase == "reload" then
    reload (true)
elseif phase == "reopen" then
    reload (false)
    -- Ardour 8 loads MIDI name files on a thread of its own after a session
    -- opens, and aborts ("exception not rethrown") when it quits before that
    -- thread is done, with or without a plug-in: 2 quits in 3 straight after
    -- the load died so. Give the loader time, so the exit judged is VORNA's.
    ARDOUR.LuaAPI.usleep (3000000)
else
    error ("unknown phase " .. phase)
end

step ("script done")
