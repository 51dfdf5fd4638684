#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets (tests/fuzz/<target>/):
a few well-formed inputs and the hostile ones that once hung, crashed or
exhausted memory. FLAC and Ogg Vorbis go through sox; the other formats are
written byte by byte here. Run it again after changing it; the files it
writes are committed. Seeds of megabytes are written gzip-compressed
(".gz"): the replay reads them decompressed."""
import gzip, math, os, struct, subprocess, sys, zlib

here = os.path.dirname(os.path.abspath(__file__))

def put(target, name, data):
    folder = os.path.join(here, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

# Hostile XML shared by every XML reader.
hang = "<VANTRELO><?pi?>x</VANTRELO>"
bad_utf8 = b"<?" + b"\xe8" * 200 + b"?>"
entity = "<A>&<f>&#x;"
deep = "<A>" * 1000 + "</A>" * 1000
huge_number = "2e3080231850"

def xml_hostiles(target, root):
    put(target, "hang-pi-then-text.xml", hang.replace("VANTRELO", root))
    put(target, "invalid-utf8-in-pi.xml", bad_utf8)
    put(target, "entity-past-end.xml", entity)
    put(target, "nested-1000.xml", deep)
    put(target, "dtd-entity.xml", '<!DOCTYPE x [<!ENTITY a "aaaaaaaaaa">]><%s n="&a;&a;"/>' % root)

# Documents.
xml_hostiles("document", "VANTRELO")
put("document", "project.xml",
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<VANTRELO version="1">\r\n'
    ' <SOUND blend="-0.25" out="0.6" inputFirst="2" inputStereo="1">\r\n'
    '  <SLOT index="1" bypass="0"><PLUGIN name="ZamComp" format="VST3" category="" manufacturer="Damien Zammit"'
    ' version="" file="/usr/lib/vst3/ZamComp.vst3" uniqueId="1234" isInstrument="0" fileTime="0" infoUpdateTime="0"'
    ' numInputs="1" numOutputs="1" isShell="0" hasARAExtension="0" uid="5678"/>'
    '<STATE>8.zr0bZR.Q</STATE></SLOT>\r\n </SOUND>\r\n'
    ' <PLAYBACK file="/music/take five.wav" loop="1" loopStart="1.5" loopEnd="8.5" speed="1" key="0">'
    '<BEATS>0.5 1 1.5 2 2.5</BEATS></PLAYBACK>\r\n</VANTRELO>\r\n')
put("document", "setlist.xml",
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<VANTRELOSET version="1" name="Gig" pause="2">'
    '<SONG file="/music/a.flac" length="183.5" stopAfter="1" pauseAfter="4" sound="Clean"><BEATS>0 0.5 1</BEATS></SONG>'
    '<SONG file="b.wav" length="1e300" pauseAfter="-7"/></VANTRELOSET>\r\n')
put("document", "huge-numbers.xml",
    '<VANTRELO><SOUND blend="%s" out="-%s" inputFirst="99999999999"/>'
    '<PLAYBACK loopStart="%s" loopEnd="nan" speed="inf"><BEATS>%s 1 2</BEATS></PLAYBACK></VANTRELO>'
    % (huge_number, huge_number, huge_number, huge_number))
put("document", "state-sizes.xml",
    '<VANTRELO><SOUND><SLOT index="0"><PLUGIN name="x" format="VST3" file="x" uniqueId="1"/>'
    '<STATE>2147483647.abc</STATE></SLOT><SLOT index="1"><PLUGIN name="y" format="VST3" file="y" uniqueId="2"/>'
    '<STATE>-5.abc</STATE></SLOT></SOUND></VANTRELO>')

# Names and paths with what XML 1.0 can't hold, as the writers escape them:
# a control character as JUCE writes it, a byte that is not UTF-8 as a lone
# surrogate, and the private code point the reader uses for both.
put("document", "escaped-names.xml",
    '<VANTRELOSET version="1" name="Gig&#27;[31m &#56553; &#1113088;&#1113115;" pause="2">'
    '<SONG file="/music/caf&#56553;&#1;&#65534;.wav" sound="&#31;&#xDCFF;&#xdc80"/></VANTRELOSET>')

# Escaped bytes that, rebuilt, JUCE's String can't hold: overlong forms
# (F0 86 86 92 is counted as three bytes and copied as four), a UTF-16
# surrogate, a code point past U+10FFFF, a five-byte form, cut-off
# sequences, a byte read as a line break and a lone Latin-1 byte.
unheld = [b"\xf0\x86\x86\x92", b"\xc0\x80", b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80",
          b"\xf4\x90\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xe2\x82", b"\xf0\x9f\x8e", b"\x8a", b"\xe9"]

def escaped(data):
    return "".join("&#xDC%02X;" % b if b >= 0x80 else chr(b) for b in data)

unheld_text = escaped(b" ".join(unheld))
overlong = escaped(b"\xf0\x86\x86\x92" * 2000)
put("document", "escaped-unheld-bytes.xml",
    '<VANTRELOSET version="1" name="Gig %s" pause="2"><SONG file="/music/%s/Take %s" sound="%s"/>'
    '<SONG file="/music/caf%s"/></VANTRELOSET>' % (unheld_text, unheld_text, unheld_text, unheld_text, escaped(b"\xe9")))
put("document", "escaped-overlong-song-path.xml",
    '<VANTRELO version="1"><PLAYBACK file="/music/%s/%s"/></VANTRELO>' % (overlong, overlong))

# A set whose every song name an earlier version wrote with an escaped byte
# (the set that once took minutes to open), marks written back among them.
repaired_set = "".join('<SONG file="/music/S%d%s.wav" length="1.0"%s/>'
                       % (i, escaped(b"\x80") if i % 3 else "\ufffd", "" if i % 3 else ' fileNotUtf8="1"')
                       for i in range(3000))
put("document", "set-of-repaired-names.xml",
    '<VANTRELOSET version="1" name="Big" pause="2">%s<SONG file="/music/plain.wav" fileNotUtf8="1"/></VANTRELOSET>'
    % repaired_set)

# A set of 60,000 songs whose files need not exist (the set page once
# crashed at its first paint at a window scale above 1): 2.3 MB of plain
# names, kept compressed.
put("document", "set-of-60000-songs.xml.gz",
    gzip.compress(('<?xml version="1.0" encoding="UTF-8"?>\r\n<VANTRELOSET version="1" name="Sixty thousand" pause="2">\r\n'
                   + '<SONG file="/music/moved/Song.wav"/>\r\n' * 60000 + '</VANTRELOSET>\r\n').encode("utf-8"), 9, mtime=0))

# A name written by an earlier version with a byte that is not UTF-8, which
# reads as the name of the real file after it; the first is refused.
put("document", "repaired-name-and-real-name.xml",
    '<VANTRELOSET version="1" name="Gig" pause="2"><SONG file="/music/S&#xDC80;.wav" length="5"/>'
    '<SONG file="/music/S\ufffd.wav" length="19.99"><BEATS>0 0.5 1</BEATS></SONG></VANTRELOSET>')

# The settings file, with the device's state inside it.
xml_hostiles("settings", "PROPERTIES")
put("settings", "settings.xml",
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<PROPERTIES>\r\n'
    '  <VALUE name="keys" val="5&#10;32:0:Space&#10;0:0:"/>\r\n  <VALUE name="tunerA4" val="442"/>\r\n'
    '  <VALUE name="size" val="1.2"/>\r\n  <VALUE name="recentFiles" val="/music/a.wav&#10;&#10;/music/caf&#56553;.wav"/>\r\n'
    '  <VALUE name="audioDevice" val="&lt;DEVICESETUP deviceType=&quot;ALSA&quot; audioOutputDeviceName=&quot;hw&quot;/&gt;"/>\r\n'
    '</PROPERTIES>\r\n')
put("settings", "device-as-element.xml",
    '<PROPERTIES><VALUE name="audioDevice"><DEVICESETUP deviceType="ALSA"><?x?>y</DEVICESETUP></VALUE>'
    '<VALUE name="tips" val="0"/></PROPERTIES>')
put("settings", "device-hang.xml",
    '<PROPERTIES><VALUE name="audioDevice" val="&lt;DEVICESETUP&gt;&lt;?x?&gt;y&lt;/DEVICESETUP&gt;"/></PROPERTIES>')
put("settings", "many-references.xml",
    '<PROPERTIES><VALUE name="keys" val="' + "&#10;" * 2000 + '"/></PROPERTIES>')
put("settings", "latin1.xml", b'<PROPERTIES><VALUE name="recentFiles" val="/caf\xe9.wav"/></PROPERTIES>')
# The file that aborted every start: 20,000 escaped overlong forms in "keys".
put("settings", "keys-of-overlong-forms.xml",
    '<PROPERTIES><VALUE name="keys" val="%s"/><VALUE name="recentFiles" val="/music/%s&#10;/music/%s"/>'
    '<VALUE name="setFile" val="/sets/%s"/><VALUE name="pluginList" val="%s"/></PROPERTIES>'
    % (escaped(b"\xf0\x86\x86\x92" * 20000), unheld_text, escaped(b"\xe9"), unheld_text, unheld_text))
put("settings", "odd-values.xml",
    '<PROPERTIES><VALUE name="" val="x"/><VALUE name="size" val="nan"/><VALUE name="size" val="inf"/>'
    '<VALUE name="tunerA4"><!-- c --></VALUE><OTHER name="tips" val="0"/></PROPERTIES>')

# The catalog file and the scan result.
xml_hostiles("catalog", "PLUGINS")
put("catalog", "plugins.xml",
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<PLUGINS>\r\n'
    ' <BUNDLE path="/usr/lib/vst3/ZamComp.vst3" modified="1700000000000" failed="0">'
    '<PLUGIN name="ZamComp" format="VST3" category="Fx" manufacturer="Damien Zammit" version="4.1"'
    ' file="/usr/lib/vst3/ZamComp.vst3" uniqueId="1234" isInstrument="0" fileTime="0" infoUpdateTime="0"'
    ' numInputs="1" numOutputs="1" isShell="0" hasARAExtension="0" uid="5678"/></BUNDLE>\r\n'
    ' <BUNDLE path="/x/Broken.vst3" modified="%s" failed="1"/>\r\n'
    ' <BLOCKED path="/x/Crashy.vst3"/>\r\n</PLUGINS>\r\n' % huge_number)
put("catalog", "escaped-unheld-bytes.xml",
    '<PLUGINS><BUNDLE path="/x/%s.vst3" modified="1" failed="0"><PLUGIN name="%s" format="VST3" manufacturer="%s"'
    ' file="/x/%s.vst3" uniqueId="1" uid="2"/></BUNDLE><BLOCKED path="/x/%s.vst3"/></PLUGINS>'
    % ((unheld_text,) * 5))
put("catalog", "scan-result.xml",
    '<SCAN><PLUGIN name="A" format="VST3" file="/a.vst3" uniqueId="-1" numInputs="99999999999"/></SCAN>')

# The amp's state: JUCE's binary XML ("VC2!", the text's size, the text).
def binary_xml(text):
    body = text.encode("utf-8") + b"\0"
    return struct.pack("<II", 0x21324356, len(body)) + body

amp_params = ('<PARAM id="instrument" value="0.0"/><PARAM id="g_model" value="2.0"/>'
              '<PARAM id="g_gain" value="5.5"/><PARAM id="g_tone" value="6.0"/>'
              '<PARAM id="g_volume" value="0.0"/><PARAM id="g_reverb" value="1.5"/>'
              '<PARAM id="g_cab" value="1.0"/><PARAM id="b_model" value="1.0"/>')
put("ampstate", "state.bin", binary_xml('<Ampriva program0="3" program1="-1" presetName0="" presetName1="Fat">'
                                        + amp_params + '</Ampriva>'))
put("ampstate", "base64-negative.bin", binary_xml('<Ampriva base64:blob="-5.abcd">' + amp_params + '</Ampriva>'))
put("ampstate", "base64-2gb.bin", binary_xml('<Ampriva base64:blob="2147483647.abcd">' + amp_params + '</Ampriva>'))
put("ampstate", "hang.bin", binary_xml(hang.replace("VANTRELO", "Ampriva")))
put("ampstate", "invalid-utf8.bin", struct.pack("<II", 0x21324356, len(bad_utf8) + 1) + bad_utf8 + b"\0")
put("ampstate", "size-past-end.bin", struct.pack("<II", 0x21324356, 0x7fffffff) + b"<Ampriva/>")
put("ampstate", "escaped-unheld-bytes.bin", binary_xml('<Ampriva program0="-1" program1="-1" presetName0="%s" presetName1="%s">'
                                                      % (unheld_text, overlong) + amp_params + '</Ampriva>'))
put("ampstate", "huge-numbers.bin", binary_xml('<Ampriva program0="%s"><PARAM id="g_gain" value="%s"/></Ampriva>'
                                               % (huge_number, huge_number)))

# Presets.
xml_hostiles("preset", "AmprivaPreset")
put("preset", "guitar.ampreset",
    '<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n<AmprivaPreset name="Lead" version="0.2.1" instrument="Guitar"'
    ' model="Chime"\r\n               gain="6.1" tone="4" reverb="2.5"/>\r\n')
put("preset", "bass.ampreset",
    '<AmprivaPreset name="Fat" instrument="bass" model="GROWL" gain="4" tone="4.5" comp="3.5"/>')
put("preset", "escaped-unheld-bytes.ampreset",
    '<AmprivaPreset name="%s" instrument="Guitar" model="Chime" gain="6"/>' % unheld_text)
put("preset", "huge-numbers.ampreset",
    '<AmprivaPreset instrument="Guitar" gain="%s" tone="-%s" reverb="nan"/>' % (huge_number, huge_number))

# Beat times text.
put("beats", "grid.txt", "0.5 1 1.5 2 2.5 3.0001")
put("beats", "huge-and-special.txt", "%s -%s nan inf -inf 1e-400 0x10 1,5" % (huge_number, huge_number))
put("beats", "cut-multibyte-at-end.txt", b"1 2 3 \xe8\x80")
put("beats", "lead-bytes-only.txt", b"\xf4\xf4\xf4 1 \xc3")
put("beats", "spaces.txt", "    ")

# Songs: PCM written here, FLAC and Ogg Vorbis through sox when it is there.
def pcm16(seconds, rate, channels):
    n = int(seconds * rate)
    out = bytearray()
    for i in range(n):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / rate))
        for _ in range(channels):
            out += struct.pack("<h", v)
    return bytes(out)

def wav(data, rate, channels, bits=16, fmt=1, claimed=None):
    block = channels * bits // 8
    size = len(data) if claimed is None else claimed
    return (b"RIFF" + struct.pack("<I", 36 + size) + b"WAVE" + b"fmt " +
            struct.pack("<IHHIIHH", 16, fmt, channels, rate, rate * block, block, bits) +
            b"data" + struct.pack("<I", size) + data)

tone = pcm16(0.05, 8000, 1)
put("song_wav", "tone.wav", wav(tone, 8000, 1))
put("song_wav", "claims-22-minutes-at-192k.wav", wav(b"\0" * 64, 192000, 2, 24, claimed=0xFFFFFF00)[:108])
put("song_wav", "rate-1999999.wav", wav(b"\0" * 64, 1999999, 2, 16, claimed=0x7FFFFFF0)[:108])
put("song_wav", "truncated.wav", wav(tone, 8000, 1)[:300])
put("song_wav", "mulaw.wav", wav(bytes((i * 7) & 0xff for i in range(400)), 8000, 1, 8, fmt=7))
put("song_wav", "zero-channels.wav", wav(tone[:64], 8000, 0))

def wav_extensible(data, rate, channels, bits, mask):
    block = channels * bits // 8
    pcm_guid = struct.pack("<IHH", 1, 0, 0x10) + b"\x80\x00\x00\xaa\x00\x38\x9b\x71"
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, bits, 22, bits, mask) + pcm_guid
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)

# JUCE's reader numbers the channels its mask leaves unnamed from 128 up, in
# a type that holds 255 at most; 160 channels with one unknown mask bit, one
# frame: 228 bytes. And the mask 0x80000000, whose absolute value overflows.
put("song_wav", "unnamed-channels.wav", wav_extensible(bytes(range(160)), 8000, 160, 8, 1 << 18))
put("song_wav", "mask-sign-bit.wav", wav_extensible(tone[:64], 8000, 1, 16, 0x80000000))

def aiff(data_be, rate, channels, bits=16, frames=None, data_first=False):
    frames = len(data_be) // (channels * bits // 8) if frames is None else frames
    bits_in_rate = rate.bit_length()
    exponent = 16383 + bits_in_rate - 1
    mantissa = rate << (64 - bits_in_rate)
    comm = struct.pack(">hIh", channels, frames, bits) + struct.pack(">HQ", exponent, mantissa)
    ssnd = struct.pack(">II", 0, 0) + data_be
    comm_chunk = b"COMM" + struct.pack(">I", len(comm)) + comm
    ssnd_chunk = b"SSND" + struct.pack(">I", len(ssnd)) + ssnd
    body = b"AIFF" + (ssnd_chunk + comm_chunk if data_first else comm_chunk + ssnd_chunk)
    return b"FORM" + struct.pack(">I", len(body)) + body

tone_be = b"".join(struct.pack(">h", struct.unpack("<h", tone[i:i + 2])[0]) for i in range(0, len(tone), 2))
put("song_aiff", "tone.aiff", aiff(tone_be, 8000, 1))
put("song_aiff", "claims-a-billion-frames.aiff", aiff(tone_be[:200], 192000, 2, frames=1 << 30))
# Two channels of 2-bit samples: frames of 0 bytes, which JUCE's reader
# divides by once SSND came before COMM (SIGFPE at every start).
put("song_aiff", "zero-byte-frames.aiff",
    aiff(bytes((i * 37) & 0xff for i in range(200)), 44100, 2, bits=2, frames=800, data_first=True))

# Channel count and bit depth of 0x8000, which the reader sign-extends to
# near 2^32: their product overflowed 64 bits before the header was refused.
put("song_aiff", "sign-extended-counts.aiff",
    b"FORM" + struct.pack(">I", 22) + b"AIFF" + b"COMM" + struct.pack(">I", 18)
    + struct.pack(">hIh", -32768, 100, -32768) + b"\x40\x0e")

def sox(target, name, args, source):
    src = os.path.join(here, target, "_source.wav")
    put(target, "_source.wav", source)
    out = os.path.join(here, target, name)
    try:
        subprocess.run(["sox", src] + args + [out], check=True, capture_output=True)
    except (OSError, subprocess.CalledProcessError) as e:
        print("skipped", name, e, file=sys.stderr)
    os.remove(src)

sox("song_flac", "tone.flac", [], wav(tone, 8000, 1))
flac = open(os.path.join(here, "song_flac", "tone.flac"), "rb").read() if os.path.exists(os.path.join(here, "song_flac", "tone.flac")) else b""
if flac[:4] == b"fLaC":
    put("song_flac", "truncated.flac", flac[:len(flac) // 2])
    # STREAMINFO's total samples (36 bits at byte 8 + 13.5) set to all ones: 2^36 - 1.
    claimed = bytearray(flac)
    claimed[8 + 4 + 13] |= 0x0F
    claimed[8 + 4 + 14:8 + 4 + 18] = b"\xff\xff\xff\xff"
    put("song_flac", "claims-2e36-samples.flac", bytes(claimed))
sox("song_ogg", "tone.ogg", ["-C", "-1"], wav(pcm16(0.2, 8000, 1), 8000, 1))
ogg = os.path.join(here, "song_ogg", "tone.ogg")
if os.path.exists(ogg):
    data = open(ogg, "rb").read()
    put("song_ogg", "truncated.ogg", data[:len(data) * 2 // 3])

# mp3: MPEG-1 Layer III frames (128 kb/s, 44.1 kHz, mono) whose side
# information is all zero, i.e. silence; one variant with a Xing header
# claiming a billion frames, and an MPEG-2 (22.05 kHz) stream.
def mp3_frames(header, count, size):
    return (header + b"\0" * (size - 4)) * count

mpeg1 = bytes([0xFF, 0xFB, 0x90, 0xC4])   # 128 kb/s, 44.1 kHz, mono
put("song_mp3", "silence.mp3", mp3_frames(mpeg1, 12, 417))
xing = bytearray(mpeg1 + b"\0" * 413)
xing[4 + 17:4 + 17 + 4] = b"Xing"
xing[4 + 17 + 4:4 + 17 + 8] = struct.pack(">I", 1)           # frame count present
xing[4 + 17 + 8:4 + 17 + 12] = struct.pack(">I", 1000000000)
put("song_mp3", "xing-claims-a-billion-frames.mp3", bytes(xing) + mp3_frames(mpeg1, 4, 417))
mpeg2 = bytes([0xFF, 0xF3, 0x80, 0xC4])   # MPEG-2, 64 kb/s, 22.05 kHz, mono
put("song_mp3", "mpeg2-silence.mp3", mp3_frames(mpeg2, 8, 208))
put("song_mp3", "id3-then-garbage.mp3", b"ID3\x04\x00\x00\x00\x00\x00\x10" + b"\0" * 16 + bytes(range(256)) * 2)

# Opus in Ogg: head, tags, and packets of 20 ms frames with no payload
# (concealed as silence); one copy cut in the middle of a page.
def ogg_crc(data):
    crc = 0
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc

def ogg_page(packets, granule, seqno, flags):
    table = bytearray()
    for p in packets:
        table += b"\xff" * (len(p) // 255) + bytes([len(p) % 255])
    header = (b"OggS" + bytes([0, flags]) + struct.pack("<qII", granule, 0x5EED, seqno) + b"\0\0\0\0"
              + bytes([len(table)]) + bytes(table))
    page = bytearray(header + b"".join(packets))
    page[22:26] = struct.pack("<I", ogg_crc(page))
    return bytes(page)

# A chained Ogg Vorbis file: 8 kHz mono, then 22.05 kHz stereo, one stream
# after the other, each with a serial number of its own (sox picks them at
# random), so the reader converts the first link to the second's rate.
def ogg_reserial(data, serial):
    out, p = bytearray(), 0
    while p + 27 <= len(data) and data[p:p + 4] == b"OggS":
        size = 27 + data[p + 26] + sum(data[p + 27:p + 27 + data[p + 26]])
        page = bytearray(data[p:p + size])
        page[14:18] = struct.pack("<I", serial)
        page[22:26] = b"\0\0\0\0"
        page[22:26] = struct.pack("<I", ogg_crc(page))
        out += page
        p += size
    return bytes(out)

sox("song_ogg", "_link1.ogg", ["-C", "-1"], wav(pcm16(0.1, 8000, 1), 8000, 1))
sox("song_ogg", "_link2.ogg", ["-C", "-1"], wav(pcm16(0.05, 22050, 2), 22050, 2))
links = [os.path.join(here, "song_ogg", n) for n in ("_link1.ogg", "_link2.ogg")]
if all(os.path.exists(l) for l in links):
    put("song_ogg", "chained-8k-mono-22k-stereo.ogg",
        b"".join(ogg_reserial(open(l, "rb").read(), 0x5EED + i) for i, l in enumerate(links)))
for l in links:
    if os.path.exists(l):
        os.remove(l)

head = b"OpusHead" + struct.pack("<BBHIhB", 1, 1, 312, 48000, 0, 0)
tags = b"OpusTags" + struct.pack("<I", 6) + b"vn-fuzz" [:6] + struct.pack("<I", 0)
frames = [bytes([0xF8])] * 25
opus = (ogg_page([head], 0, 0, 0x02) + ogg_page([tags], 0, 1, 0)
        + ogg_page(frames, 312 + 25 * 960, 2, 0x04))
put("song_opus", "silence.opus", opus)
put("song_opus", "truncated.opus", opus[:len(opus) - 10])
put("song_opus", "granule-claims-years.opus",
    ogg_page([head], 0, 0, 0x02) + ogg_page([tags], 0, 1, 0) + ogg_page(frames, 1 << 60, 2, 0x04))

# Metadata chunks whose claimed sizes JUCE's readers once believed: each
# allocated the claim, or read the rest of the file once per entry. The
# program reads none of them; the files must end in a message or a song.
def chunk(name, body, claimed=None):
    return name + struct.pack("<I", len(body) if claimed is None else claimed) + body

def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body

fmt_mono8k = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 16000, 2, 16))
# smpl claiming 2 GB and 2^31 - 1 loops, in 80 bytes, before any audio.
smpl_body = struct.pack("<9I", 0, 0, 125000, 60, 0, 0, 0, 0x7FFFFFFF, 0)
put("song_wav", "smpl-claims-2gb-of-loops.wav", riff(fmt_mono8k, chunk(b"smpl", smpl_body, 0x7FFFFFF0)))
# cue  claiming 2 GB and 2^31 - 1 cue points.
put("song_wav", "cue-claims-2gb.wav", riff(fmt_mono8k, chunk(b"cue ", struct.pack("<I", 0x7FFFFFFF) + b"\0" * 24, 0x7FFFFFF0)))
# A playable song with such a smpl chunk after its audio (156 bytes), and
# one with a cue chunk, an inst chunk and short labels after it (1.9 KB).
put("song_wav", "tone-then-smpl-claim.wav", riff(fmt_mono8k, chunk(b"data", tone[:68]), chunk(b"smpl", smpl_body, 0x7FFFFFF0)))
short_labels = b"adtl" + b"".join(chunk(b"labl" if i % 2 else b"note", b"") for i in range(40))
put("song_wav", "tone-then-cue-inst-labels.wav",
    riff(fmt_mono8k, chunk(b"data", tone[:1400]), chunk(b"LIST", short_labels),
         chunk(b"inst", b"\x3c\0\0\0\x7f\x01\x7f") + b"\0", chunk(b"cue ", struct.pack("<I", 0x7FFFFFFF) + b"\0" * 24, 0xFFFFFFF0)))
# 20,000 labels of length 0, each of which made JUCE read the rest of the
# file into a String: 164 KB, quadratic in time and memory.
labels = b"adtl" + chunk(b"labl", b"") * 20000
put("song_wav", "labels-20000-short.wav", riff(fmt_mono8k, chunk(b"data", tone[:800]), chunk(b"LIST", labels)))
# bext claiming 4 GB (405 bytes): the allocation fails and the reader went on
# through the null block.
put("song_wav", "bext-claims-4gb.wav", riff(fmt_mono8k, chunk(b"bext", b"Vantrelo".ljust(361, b"\0"), 0xFFFFFFF0)))
# RF64 whose ds64 data length, added to the data chunk's position, overflows
# a signed 64-bit position.
put("song_wav", "rf64-data-length-overflows.wav",
    b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE"
    + chunk(b"ds64", struct.pack("<qqqI", 200, 0x7FFFFFFFFFFFFFF0, 8, 0)) + fmt_mono8k + chunk(b"data", tone[:64], 0xFFFFFFFF))
# RF64 done right: its audio follows a ds64 with the true lengths.
put("song_wav", "rf64-tone.wav",
    b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE"
    + chunk(b"ds64", struct.pack("<qqqI", 4 + 36 + 24 + 8 + len(tone), len(tone), len(tone) // 2, 0)) + fmt_mono8k
    + chunk(b"data", tone, 0xFFFFFFFF))

def form(kind, *chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body

def be_chunk(name, body, claimed=None):
    pad = b"\0" if len(body) & 1 else b""
    return name + struct.pack(">I", len(body) if claimed is None else claimed) + body + pad

comm = aiff(tone_be, 8000, 1)[12:12 + 26]   # the COMM chunk of the tone
ssnd = be_chunk(b"SSND", struct.pack(">II", 0, 0) + tone_be[:400])
# INST claiming 4 GB before the audio: the same null block.
put("song_aiff", "inst-claims-4gb.aiff", form(b"AIFF", comm, be_chunk(b"INST", b"\x3c\0\x00\x7f\x01\x7f" + b"\0" * 14, 0xFFFFFFF0), ssnd))
# 20,000 cate chunks of length 0 after the audio, each read the rest of the file.
put("song_aiff", "cate-20000-short.aiff", form(b"AIFF", comm, ssnd, b"cate" + b"\0\0\0\0" + b"".join([b"cate\0\0\0\0"] * 19999)))
# MARK and COMT with the most entries their counts allow, in a few bytes.
put("song_aiff", "mark-comt-counts.aiff",
    form(b"AIFF", comm, ssnd, be_chunk(b"MARK", struct.pack(">H", 0xFFFF) + b"\0" * 8), be_chunk(b"COMT", struct.pack(">H", 0xFFFF) + b"\0" * 8)))

# Format fields read before any check: 65 bits per sample, a rate of
# 0xFFFFFFFF and 0x80000000 bytes per second, 76 bytes. JUCE's WAV reader
# divided the bytes per second by the rate as an int (INT_MIN / -1, SIGFPE).
put("song_wav", "int-min-by-minus-one.wav",
    riff(chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 0xFFFFFFFF, 0x80000000, 9, 65)), chunk(b"data", tone[:32])))
# A format chunk of 19 bytes and its pad byte: the data chunk after it.
put("song_wav", "fmt-19-and-pad.wav",
    riff(chunk(b"fmt ", struct.pack("<HHIIHHH", 1, 1, 8000, 16000, 2, 16, 0) + b"\0") + b"\0", chunk(b"data", tone[:400])))
# AIFF rates no song has: NaN, and a million hertz.
def comm_with_rate(rate10):
    return be_chunk(b"COMM", struct.pack(">hIh", 1, 200, 16) + rate10)
put("song_aiff", "rate-nan.aiff", form(b"AIFF", comm_with_rate(b"\x7f\xff\xc0" + b"\0" * 7), ssnd))
put("song_aiff", "rate-1000000.aiff", form(b"AIFF", comm_with_rate(struct.pack(">HQ", 16383 + 19, 1000000 << 44)), ssnd))

# Valid WAVs JUCE's reader can't take, read by FFmpeg: 64-bit float as sox
# writes it. And a WAV at 2 kHz, whose loudness is measured after its
# conversion (the weighting filter made for 2 kHz weights nothing).
sox("song_wav", "float64-sox.wav", ["-b", "64", "-e", "floating-point"], wav(tone, 8000, 1))
put("song_wav", "tone-2khz.wav", wav(pcm16(0.5, 2000, 1), 2000, 1))

# CAF through FFmpeg: a tone, and 1800 samples at 1 Hz in a few kilobytes,
# which claimed half an hour (700 MB once converted to 48 kHz).
sox("song_caf", "tone.caf", [], wav(tone, 8000, 1))
ramp = b"".join(struct.pack("<h", (i * 97) % 20000 - 10000) for i in range(1800))
sox("song_caf", "1-hz.caf", [], wav(ramp, 1, 1))
