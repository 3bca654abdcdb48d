-- Drives Ardour's headless Lua session tool (ardour7-lua) for ardour_host.py:
--
--     ardour7-lua session.lua create FOLDER NAME
--     ardour7-lua session.lua run FOLDER NAME PLAN
--
-- "create" makes a 48 kHz session on the dummy backend with one stereo track, "Zelmor", and
-- saves it. "run" loads it and carries out PLAN, a file of tab-separated commands, one a line:
--
--     add                     put the plugin on the track, first in its chain
--     find                    take the plugin already on the track (a session saved with it)
--     describe                PARAM lines: every control port Ardour shows, its range, default, value
--     latency                 LATENCY: what the plugin and the track report, after the engine ran
--     set LABEL VALUE         set a parameter by its name, through Ardour's control
--     preset LABEL            load a preset by its label, through Ardour's preset interface
--     enable 0|1              the host's bypass as Ardour's processor box does it (lv2:enabled)
--     active 0|1              Ardour's own deactivation of the plugin
--     values NAME             VALUES: the parameters' values now
--     bounce NAME FRAMES      BOUNCE: the track bounced with its processing, from 0, to files
--     save                    save the session
--
-- Every answer is one line on standard output; a failed command ends the script with an error.

io.stdout:setvbuf("line")

local URI = "https://quorvell.audio/plugins/zelmor"
local phase, folder, name, plan = arg[1], arg[2], arg[3], arg[4]

local function start_engine()
    -- The dummy backend is hidden in release builds unless asked for.
    ARDOUR.config():set_hide_dummy_backend(false)
    assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
    AudioEngine:set_sample_rate(48000)
    assert(AudioEngine:start(false) == 0, "the engine did not start")
end

if phase == "create" then
    start_engine()
    assert(create_session(folder, name, 48000), "could not create the session")
    -- Region fades would shape the first and last 64 samples of the audio under test.
    Session:cfg().use_region_fades = false
    local tracks = Session:new_audio_track(2, 2, nil, 1, "Zelmor", ARDOUR.PresentationInfo.max_order,
                                           ARDOUR.TrackMode.Normal, true)
    assert(tracks:size() == 1, "no track")
    -- Ardour connects a new track to the master bus from a thread of its own: connected here,
    -- the saved session has the connections whenever that thread runs.
    local outputs, master = tracks:front():output(), Session:master_out():input()
    for c = 0, 1 do
        local port, to = outputs:nth(c), master:nth(c):name()
        if not port:connected_to(to) then port:connect(to) end
        assert(port:connected_to(to), "the track is not connected to the master bus")
    end
    Session:save_state("", false, false, false)
    print("CREATED")
    close_session()
    return
end

assert(phase == "run", "usage: session.lua create|run FOLDER NAME [PLAN]")
start_engine()
assert(load_session(folder, name), "could not load the session")
Session:cfg().use_region_fades = false
local track = assert(Session:route_by_name("Zelmor"), "no track Zelmor"):to_track()
local proc, insert, plugin

local function take(p)
    assert(p and not p:isnil(), "no plugin")
    proc, insert = p, p:to_insert()
    plugin = insert:plugin(0)
    assert(plugin:unique_id() == URI, "the plugin is " .. plugin:unique_id())
end

-- The parameters as Ardour numbers them: every control port (inputs first, then the outputs).
local function each_control(f)
    local n = 0
    while true do
        local port, ok = plugin:nth_parameter(n, false)
        if not ok[2] then break end
        f(n, port)
        n = n + 1
    end
end

local function find_parameter(label)
    local found
    each_control(function(n, port)
        if plugin:parameter_is_input(port) and plugin:parameter_label(port) == label then found = n end
    end)
    return assert(found, "no parameter labelled " .. label)
end

local function settle()
    -- A few process cycles, so that Ardour has run the plugin and updated its latencies.
    assert(ARDOUR.LuaAPI.wait_for_process_callback(8, 10000), "the engine ran no process cycle in 10 s")
end

local commands = {}

function commands.add()
    local p = ARDOUR.LuaAPI.new_plugin(Session, URI, ARDOUR.PluginType.LV2, "")
    assert(not p:isnil(), "Ardour could not instantiate " .. URI)
    assert(track:add_processor_by_index(p, 0, nil, true) == 0, "could not add the plugin to the track")
    take(p)
    print("ADDED")
end

function commands.find()
    take(track:nth_plugin(0))
    print("FOUND")
end

function commands.describe()
    each_control(function(n, port)
        local _, d = plugin:get_parameter_descriptor(port, ARDOUR.ParameterDescriptor())
        local value = ARDOUR.LuaAPI.get_processor_param(proc, n, false)
        print(string.format("PARAM\t%d\t%s\t%s\t%.9g\t%.9g\t%.9g\t%.9g", n, plugin:parameter_label(port),
              plugin:parameter_is_input(port) and "in" or "out", d[2].lower, d[2].upper, d[2].normal, value))
    end)
end

function commands.latency()
    settle()
    print(string.format("LATENCY\t%d\t%d\t%d", insert:signal_latency(), track:signal_latency(),
          Session:worst_route_latency()))
end

function commands.set(label, value)
    local n = find_parameter(label)
    assert(ARDOUR.LuaAPI.set_processor_param(proc, n, tonumber(value)), "Ardour refused " .. label .. " = " .. value)
    print("SET\t" .. label .. "\t" .. value)
end

function commands.preset(label)
    local record = plugin:preset_by_label(label)
    assert(record and record.valid, "Ardour has no preset " .. label)
    assert(plugin:load_preset(record), "Ardour could not load the preset " .. label)
    settle()
    print("PRESET\t" .. label .. "\t" .. record.uri .. "\t" .. plugin:last_preset().label)
end

function commands.enable(on)
    insert:enable(on == "1")
    settle()
    print(string.format("ENABLE\t%s\t%s\t%s\t%d\t%d", on, tostring(insert:enabled()), tostring(proc:active()),
          insert:signal_latency(), track:signal_latency()))
end

function commands.active(on)
    if on == "1" then proc:activate() else proc:deactivate() end
    settle()
    print(string.format("ACTIVE\t%s\t%s\t%s\t%d\t%d", on, tostring(insert:enabled()), tostring(proc:active()),
          insert:signal_latency(), track:signal_latency()))
end

function commands.values(label)
    local fields = {"VALUES", label}
    each_control(function(n, port)
        if plugin:parameter_is_input(port) then
            fields[#fields + 1] = plugin:parameter_label(port) .. "=" ..
                string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(proc, n, false))
        end
    end)
    print(table.concat(fields, "\t"))
end

function commands.bounce(label, frames)
    local region = track:bounce_range(0, tonumber(frames), ARDOUR.InterThreadInfo(), proc, true, label, false)
    assert(region and not region:isnil(), "the bounce made no region")
    local paths = {}
    for c = 0, region:to_audioregion():n_channels() - 1 do paths[#paths + 1] = region:source(c):to_filesource():path() end
    print("BOUNCE\t" .. label .. "\t" .. table.concat(paths, "\t"))
end

function commands.save()
    Session:save_state("", false, false, false)
    print("SAVED")
end

for line in io.lines(plan) do
    local words = {}
    for word in (line .. "\t"):gmatch("([^\t]*)\t") do words[#words + 1] = word end
    if #words > 0 and words[1] ~= "" then
        local command = assert(commands[words[1]], "unknown command " .. words[1])
        command(table.unpack(words, 2))
    end
end
print("DONE")
