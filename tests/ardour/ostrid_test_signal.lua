ardour {
	["type"]    = "dsp",
	name        = "OSTRID test signal",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "KEMaudio",
	description = [[A mono or stereo test signal for OSTRID's session test: a second of silence, then bursts of two sines, computed from the transport position, so every export of the same range carries the same samples. Silent while the transport stands.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 }, { audio_in = 1, audio_out = 1 } }
end

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	local start = Session:transport_sample ()
	for c = 1, #outs do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			local t = start + i - 1
			if rolling and t >= 48000 then
				-- loud half seconds (the compressor works) and quiet ones (it recovers)
				local level = (t % 24000) < 12000 and 0.9 or 0.05
				out[i] = level * math.sin (2 * math.pi * (110 + 55 * c) * t / 48000)
			else
				out[i] = 0
			end
		end
	end
end
