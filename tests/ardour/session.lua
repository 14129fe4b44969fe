-- OSTRID in a real DAW: Ardour without its GUI (ardour7-lua, dummy backend).
-- Run by tests/scripts/ardour-session.sh, which passes in the environment:
--   PHASE          "build" (new session, every preset, a change after a preset,
--                  save) or "reopen" (the saved session keeps what was set;
--                  snapshot "input" with OSTRID switched off, for the export check)
--                  or "mono" (a new session with a mono track, STRICT_IO "1" or "0":
--                  OSTRID passes audio, also after switching it off and on;
--                  saved with the preset and change of "build", and as "input")
--                  or "disk" (a new session whose track plays a region from disk into
--                  OSTRID, its fades off, with the preset and change of "build";
--                  the test script writes the signal into the region's files)
--                  or "oversampled" (that session reopened after its OSTRID state
--                  was set to oversampling: OSTRID reports LATENCY, keeps its
--                  values and is saved again)
--   OSTRID_TYPE    VST3 or LV2, OSTRID_ID: the plug-in's name or URI
--   SESSION_DIR, SESSION_NAME
--   LATENCY        the oversampled OSTRID's latency in samples ("oversampled" only)
--   EXPECTED       a Lua file returning the parameters' names and the normalised
--                  values per program, as ostrid-render lists them, and the values
--                  after the final change
-- Prints "ok - ..." per check; the first failure prints "FAIL: ..." and exits 1.

local phase = os.getenv ("PHASE")
local expected = dofile (os.getenv ("EXPECTED"))
local names = expected.names
local numParameters = #names

local function fail (message)
	print ("FAIL: " .. message)
	io.stdout:flush ()
	os.exit (1)
end

local function ok (message)
	print ("ok - " .. message)
end

local function now ()
	return ARDOUR.LuaAPI.monotonic_time () / 1e6 -- seconds
end

local function value (proc, i)
	return ARDOUR.LuaAPI.get_processor_param (proc, i, true)
end

-- The first parameter whose value in the host's view differs from the list, or nil.
local function differing (proc, list)
	for i = 1, numParameters do
		local v = value (proc, i - 1)
		if math.abs (v - list[i]) > 1e-6 then
			return string.format ("%s is %.7f, not %.7f", names[i], v, list[i])
		end
	end
	return nil
end

local function waitFor (proc, list, seconds)
	local deadline = now () + seconds
	repeat
		if differing (proc, list) == nil then return nil end
		ARDOUR.LuaAPI.usleep (20000)
	until now () > deadline
	return differing (proc, list)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
local dir, name = os.getenv ("SESSION_DIR"), os.getenv ("SESSION_NAME")
local what = os.getenv ("OSTRID_TYPE")

-- A new track of that many channels with OSTRID, fed by the test signal
-- unless it plays from disk.
local function trackWithOstrid (channels, fromDisk)
	local tracks = Session:new_audio_track (channels, 2, nil, 1, "OSTRID", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	local track = tracks:front ()
	if not fromDisk then
		local signal = ARDOUR.LuaAPI.new_luaproc (Session, "OSTRID test signal")
		if signal:isnil () then fail ("the test signal script is not installed") end
		track:add_processor_by_index (signal, 0, nil, true)
	end

	local proc = ARDOUR.LuaAPI.new_plugin (Session, os.getenv ("OSTRID_ID"), ARDOUR.PluginType[what], "")
	if proc:isnil () then fail (what .. ": Ardour does not find OSTRID") end
	track:add_processor_by_index (proc, fromDisk and 0 or 1, nil, true)
	return track, proc
end

-- The preset and the change after it, shown in the host's view.
local function vocalWithAnalogOff (proc, kind)
	local plugin = proc:to_insert ():plugin (0)
	if not plugin:load_preset (plugin:preset_by_label ("Vocal")) then fail (kind .. ": loading Vocal failed") end
	-- The preset shown first: a change in the same step as a preset is the
	-- build phase's check, not this one's.
	local wrong = waitFor (proc, expected["Vocal"], 2.0)
	if wrong then fail (kind .. ": after Vocal, " .. wrong) end
	ARDOUR.LuaAPI.set_processor_param (proc, 10, 0.0) -- Analog off
	wrong = waitFor (proc, expected.final, 2.0)
	if wrong then fail (kind .. ": " .. wrong) end
end

-- The loudest the track's meter shows over a second of rolling, in dBFS.
local function peakOverASecond (track)
	local peak = -200
	for _ = 1, 20 do
		ARDOUR.LuaAPI.usleep (50000)
		peak = math.max (peak, track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak))
	end
	return peak
end

if phase == "build" then
	if not create_session (dir, name, 48000) then fail ("cannot create a session") end
	local track, proc = trackWithOstrid (2)
	local plugin = proc:to_insert ():plugin (0)
	ok (what .. ": OSTRID added to a stereo track")

	-- Each factory preset, as a user picks them: the call returns at once and the
	-- host's view shows the program's values (not the previous one's).
	for _, program in ipairs ({ "Vocal", "De-Ess", "Drums fast", "Drums smooth", "Bus", "Bass", "Default" }) do
		local preset = plugin:preset_by_label (program)
		if not preset then fail (what .. ": no preset " .. program) end
		local start = now ()
		if not plugin:load_preset (preset) then fail (what .. ": loading " .. program .. " failed") end
		local took = now () - start
		if took > 1.0 then fail (string.format ("%s: loading %s took %.2f s", what, program, took)) end
		local wrong = waitFor (proc, expected[program], 2.0)
		if wrong then fail (what .. ": after " .. program .. ", " .. wrong) end
		ok (string.format ("%s: preset %s loads in %.3f s and the values follow", what, program, took))
	end

	-- A change in the same step as a preset, with no pause between, stays:
	-- nothing the plug-in sent about the preset may come back later and undo it.
	if not plugin:load_preset (plugin:preset_by_label ("Vocal")) then fail (what .. ": loading Vocal failed") end
	ARDOUR.LuaAPI.set_processor_param (proc, 10, 0.0) -- Analog off
	ARDOUR.LuaAPI.usleep (1500000)
	local wrong = differing (proc, expected.final)
	if wrong then fail (what .. ": 1.5 s after setting Analog off right after a preset, " .. wrong) end
	ok (what .. ": Analog set off in the same step as a preset stays off")

	Session:save_state ("", false, false, false, false, false)
	ok (what .. ": session saved")
	close_session ()
	ok ("build phase complete")
elseif phase == "reopen" then
	if not load_session (dir, name) then fail ("cannot reopen the session") end
	local track = Session:route_by_name ("OSTRID")
	if track:isnil () then fail ("the track is gone") end
	local proc = track:nth_plugin (1)
	if proc:isnil () then fail (what .. ": OSTRID is gone from the reopened session") end
	local wrong = waitFor (proc, expected.final, 2.0)
	if wrong then fail (what .. ": in the reopened session, " .. wrong) end
	ok (what .. ": the reopened session has every value as saved")

	-- The same session with OSTRID switched off plays the plain test signal.
	proc:deactivate ()
	Session:save_state ("input", false, false, false, false, false)
	close_session ()
	ok ("reopen phase complete")
elseif phase == "mono" then
	local strict = os.getenv ("STRICT_IO") == "1"
	local kind = string.format ("%s, mono track, strict I/O %s", what, strict and "on" or "off")
	if not create_session (dir, name, 48000) then fail ("cannot create a session") end
	local track, proc = trackWithOstrid (1)
	track:set_strict_io (strict)
	-- Each output as the plug-in left it, no pan law: the export's first
	-- channel is OSTRID's output itself.
	track:panner_shell ():set_bypassed (true)
	vocalWithAnalogOff (proc, kind)

	-- The signal's loud bursts reach the meter after OSTRID; the compressor
	-- takes some off, never all (a plug-in that plays silence shows -inf).
	Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep (1200000) -- past the second of silence
	local on = peakOverASecond (track)
	proc:deactivate ()
	local off = peakOverASecond (track)
	proc:activate ()
	local again = peakOverASecond (track)
	Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
	local report = string.format ("%.1f dBFS with OSTRID, %.1f switched off, %.1f switched on again", on, off, again)
	if off < -10 then fail (kind .. ": the test signal does not play (" .. report .. ")") end
	if on < off - 30 or again < off - 30 then fail (kind .. ": OSTRID is silent (" .. report .. ")") end
	ok (kind .. ": " .. report)

	Session:save_state ("", false, false, false, false, false)
	proc:deactivate ()
	Session:save_state ("input", false, false, false, false, false)
	close_session ()
	ok ("mono phase complete")
elseif phase == "disk" then
	-- Ardour aligns a track with its plug-ins' latency by reading the disk
	-- ahead, so an oversampled OSTRID is heard in time only on a region.
	if not create_session (dir, name, 48000) then fail ("cannot create a session") end
	local track, proc = trackWithOstrid (2, true)
	-- Three seconds bounced from the empty track make the region and its files.
	local region = track:bounce_range (0, 3 * 48000, ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, "signal")
	if region:isnil () then fail (what .. ": cannot bounce a region") end
	-- Without fades the track plays the files' own samples, as the renderer reads them.
	region:to_audioregion ():set_fade_in_active (false)
	region:to_audioregion ():set_fade_out_active (false)
	track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
	vocalWithAnalogOff (proc, what .. ", track from disk")
	Session:save_state ("", false, false, false, false, false)
	close_session ()
	ok ("disk phase complete")
elseif phase == "oversampled" then
	if not load_session (dir, name) then fail ("cannot reopen the session") end
	local proc = Session:route_by_name ("OSTRID"):nth_plugin (0)
	if proc:isnil () then fail (what .. ": OSTRID is gone from the reopened session") end
	local latency = tonumber (os.getenv ("LATENCY"))
	local deadline = now () + 2.0
	while proc:to_insert ():signal_latency () ~= latency and now () < deadline do
		ARDOUR.LuaAPI.usleep (20000)
	end
	local reported = proc:to_insert ():signal_latency ()
	if reported ~= latency then fail (string.format ("%s: the oversampled OSTRID reports %d samples of latency, not %d", what, reported, latency)) end
	ok (string.format ("%s: the reopened session's OSTRID oversamples, with %d samples of latency", what, reported))
	local wrong = waitFor (proc, expected.final, 2.0)
	if wrong then fail (what .. ": oversampled, " .. wrong) end
	-- Saved again from what the plug-in itself now reports of its state.
	Session:save_state ("", false, false, false, false, false)
	close_session ()
	ok ("oversampled phase complete")
else
	fail ("unknown PHASE " .. tostring (phase))
end
