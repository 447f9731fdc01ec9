-- Drives a headless Ardour (ardour7-lua) for run_ardour_test.py. Everything comes from the environment:
--   KELVO_ARDOUR_MODE    "create": new session, record a stereo track from the Dummy backend, insert
--                        the plug-in, apply the settings, save.
--                        "inspect": reopen the saved session, print what it holds, save and load a
--                        preset of the user's, save again.
--   KELVO_SESSION_DIR, KELVO_SESSION_NAME
--   KELVO_PLUGIN_TYPE    "VST3" or "LV2"; KELVO_PLUGIN_ID: the plug-in's name (VST3) or URI (LV2)
--   KELVO_RECORD_SECONDS length of the recording
--   KELVO_SETTINGS       "Label=value;Label=value", each value in the control's own unit
--                        "program": reopen, choose the program KELVO_PROGRAM from Ardour's preset list,
--                        set the control KELVO_CHANGE ("Label=value") after it, save.
--                        "reopen": reopen, print the control KELVO_CHANGE names, save.
--   KELVO_PROGRAMS       "Name;Name": the plug-in's factory programs, looked up in Ardour's presets
-- Results are printed as lines "KELVO <key> <value>"; a failure prints "KELVO-ERROR <text>" and
-- leaves the process with the error raised.

local function env (name)
	local value = os.getenv (name)
	if value == nil or value == "" then error ("missing " .. name) end
	return value
end

local function report (key, value) print ("KELVO " .. key .. " " .. tostring (value)) end

local function fail (text)
	print ("KELVO-ERROR " .. text)
	error (text)
end

local function start_engine ()
	ARDOUR.config ():set_hide_dummy_backend (false)
	if AudioEngine:set_backend ("None (Dummy)", "", "") == nil then fail ("no Dummy backend") end
	AudioEngine:set_device_name ("Silence")
	AudioEngine:set_sample_rate (48000)
	AudioEngine:set_buffer_size (512)
	if AudioEngine:start (false) ~= 0 then fail ("the audio engine did not start") end
end

local function parse_settings ()
	local settings = {}
	for label, value in string.gmatch (env ("KELVO_SETTINGS"), "([^=;]+)=([^;]+)") do
		settings[#settings + 1] = { label = label, value = tonumber (value) }
	end
	return settings
end

-- The plug-in's controls by label: VST3 parameters and LV2 properties alike.
local function controls_of (processor)
	local automatable = processor:to_automatable ()
	local found = {}
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if not control:isnil () then found[control:desc ().label] = control end
	end
	return found
end

local function wait_seconds (s) ARDOUR.LuaAPI.usleep (math.floor (s * 1e6)) end

-- Waits until done () holds, for at most a minute.
local function wait_until (done, what)
	for _ = 1, 1200 do
		if done () then return end
		wait_seconds (0.05)
	end
	fail ("timed out waiting for " .. what)
end

local mode = env ("KELVO_ARDOUR_MODE")
local dir, name = env ("KELVO_SESSION_DIR"), env ("KELVO_SESSION_NAME")
local settings = parse_settings ()

start_engine ()

if mode == "create" then
	if create_session (dir, name, 48000) == nil then fail ("could not create the session") end

	local track = Session:new_audio_track (2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()

	-- Ardour cannot import a file without its GUI: record the Dummy input, the caller then replaces
	-- the recorded files with the test signal.
	track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record (false)
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	local samples = math.floor (tonumber (env ("KELVO_RECORD_SECONDS")) * 48000)
	wait_until (function () return Session:transport_sample () >= samples end, "the recording")
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	wait_until (function () return not Session:transport_rolling () end, "the transport to stop")
	Session:disable_record (false, false)
	track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)

	local kind = env ("KELVO_PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, env ("KELVO_PLUGIN_ID"), kind, "")
	if plugin:isnil () then fail ("Ardour cannot find the plug-in " .. env ("KELVO_PLUGIN_ID")) end
	track:add_processor_by_index (plugin, 0, nil, true)

	local controls = controls_of (plugin)
	for _, s in ipairs (settings) do
		local control = controls[s.label]
		if control == nil then fail ("no control named " .. s.label) end
		control:set_value (s.value, PBD.GroupControlDisposition.NoGroup)
	end

	-- Parameter changes reach the plug-in with the next processed blocks; let a few pass before the
	-- plug-in's state is saved.
	wait_seconds (0.3)
	Session:save_state ("", false, false, false, false, false)
	close_session ()
elseif mode == "inspect" then
	if load_session (dir, name) == nil then fail ("could not reopen the session") end
	local track = Session:route_by_name ("Signal")
	if track:isnil () then fail ("the track is gone") end
	local plugin = track:nth_plugin (0)
	if plugin:isnil () or plugin:to_insert ():isnil () then fail ("the plug-in is gone") end

	report ("plugin", plugin:display_name ())
	report ("latency", plugin:signal_latency ())
	-- Each factory program that Ardour's preset menu offers for this instance.
	local instance = plugin:to_insert ():plugin (0)
	for label in string.gmatch (env ("KELVO_PROGRAMS"), "[^;]+") do
		local preset = instance:preset_by_label (label)
		if preset and preset.valid then report ("preset", preset.label) end
	end
	-- The plug-in announces its values (patch:Set) with the next processed blocks after a restore.
	wait_seconds (0.5)
	local controls = controls_of (plugin)
	local function report_values (key)
		for _, s in ipairs (settings) do
			local control = controls[s.label]
			report (key, s.label .. "=" .. (control and string.format ("%.6f", control:get_value ()) or "missing"))
		end
	end
	report_values ("value")
	-- How Ardour prints each value: for the LV2 from the unit in its metadata.
	for _, s in ipairs (settings) do
		local control = controls[s.label]
		if control then report ("format", s.label .. "=" .. control:desc ().print_fmt) end
	end

	-- A user's own preset: saved, settings changed, loaded again. Ardour 7.3 must come back from the
	-- load (it waited for ever on a JUCE VST3) with the preset's settings in place.
	local saved = instance:save_preset ("Kelvo test preset")
	if not saved or not saved.valid then fail ("Ardour could not save a preset") end
	for _, s in ipairs (settings) do
		local control = controls[s.label]
		if control then
			local desc = control:desc ()
			control:set_value (s.value == desc.lower and desc.upper or desc.lower, PBD.GroupControlDisposition.NoGroup)
		end
	end
	wait_seconds (0.3)
	report_values ("changed")
	local started = os.time ()
	if not instance:load_preset (saved) then fail ("Ardour could not load the preset") end
	report ("preset_load_seconds", os.time () - started)
	wait_seconds (0.3)
	report_values ("after_preset")
	-- Saved, so that the plug-in's own state after the preset can be read from the session.
	Session:save_state ("", false, false, false, false, false)
	close_session ()
elseif mode == "program" or mode == "reopen" then
	if load_session (dir, name) == nil then fail ("could not reopen the session") end
	local plugin = Session:route_by_name ("Signal"):nth_plugin (0)
	if plugin:isnil () or plugin:to_insert ():isnil () then fail ("the plug-in is gone") end
	local instance = plugin:to_insert ():plugin (0)
	local label, value = string.match (env ("KELVO_CHANGE"), "([^=]+)=(.+)")
	local control = controls_of (plugin)[label]
	if control == nil then fail ("no control named " .. label) end

	if mode == "program" then
		local preset = instance:preset_by_label (env ("KELVO_PROGRAM"))
		if not preset or not preset.valid then fail ("Ardour offers no preset " .. env ("KELVO_PROGRAM")) end
		if not instance:load_preset (preset) then fail ("Ardour could not load " .. preset.label) end
		wait_seconds (0.3)
		report ("after_program", string.format ("%.6f", control:get_value ()))
		control:set_value (tonumber (value), PBD.GroupControlDisposition.NoGroup)
	end

	wait_seconds (0.5)
	report ("control", string.format ("%.6f", control:get_value ()))
	Session:save_state ("", false, false, false, false, false)
	close_session ()
else
	fail ("unknown mode " .. mode)
end
