#!/bin/sh
# Runs every benchmark of a build and prints one table: workload, our figure,
# the peer's, their ratio (median of the rounds, with minimum and maximum),
# the goal and whether the median meets it. Each program alternates our side
# and the peer's for at least five rounds on one core and stops with an error
# when the two sides' results differ in any round.
#
# Usage: bench/run.sh [--quick] [build-dir]   (default build-dir: build)
# --quick: token inputs, one round, no timing goal; CI runs it so that the
# programs and their checks keep working. Any failure exits non-zero.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
build=${1:-$here/../build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if [ $quick = 1 ]; then
  ORVANTA_BENCH_QUICK=1
  export ORVANTA_BENCH_QUICK
fi
for b in dvbcrc tsdispatch siparser teletext epgbuffer recorder demux audioprobes videorenderer graphbuild evrscheduler tags programstart equalizer netcache channelswitch dvbfileplay evrpresenter epgwindow channellist keyswitch mainswitch; do
  exe=$build/bench/bench_$b
  [ -x "$exe" ] || { echo "missing $exe: build the bench_* targets first" >&2; exit 1; }
  filter=.
  [ $b = epgbuffer ] && filter=BM_EpgLoad  # the table's rows only: building the store for the rest takes long
  # The real-window runs (an X server, xdotool) are run on their own: see README.md.
  [ $b = epgwindow ] && filter=BM_EPGWindowOpenChangeRefresh
  [ $b = keyswitch ] && filter=BM_KeySwitchToFirstPicture
  echo "running bench_$b" >&2
  "$exe" --benchmark_format=json --benchmark_filter="$filter" >"$out/$b.json" 2>"$out/$b.err" || {
    cat "$out/$b.err" >&2
    exit 1
  }
done
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$quick" <<'PY'
import json, sys, os
folder, quick = sys.argv[1], sys.argv[2] == "1"
def runs(name):
    return json.load(open(os.path.join(folder, name + ".json")))["benchmarks"]
def find(name, prefix):
    for r in runs(name):
        if r["name"].startswith(prefix):
            if r.get("error_occurred"):
                sys.exit("%s: %s" % (r["name"], r.get("error_message")))
            return r
    sys.exit("no result %s in %s" % (prefix, name))
# "median unit (min-max)" of a figure reported by its rounds.
def spread(r, key, fmt, unit, scale=1):
    f = lambda v: fmt % (v * scale)
    return "%s%s (%s-%s)" % (f(r[key]), unit, f(r[key + "_min"]), f(r[key + "_max"]))
rows = []
# goal: (text, test of the median) or None for information only.
def row(workload, ours, peer, ratio, goal=None, value=None):
    if goal is None:
        status = "-"
    elif quick:
        status = "checked"
    else:
        status = "met" if goal[1](value) else "NOT MET"
    rows.append((workload, ours, peer, ratio, goal[0] if goal else "info", status))
def at_least(x): return (">= %gx" % x, lambda v: v >= x)

c = find("dvbcrc", "BM_Crc32VsZlib")
row("CRC-32/MPEG-2, 1 MB (peer: zlib crc32)", "%.2f GB/s" % c["ours_GB_per_s"], "%.2f GB/s" % c["zlib_GB_per_s"],
    spread(c, "x", "%.2f", "x"), at_least(3), c["x"])

t = find("tsdispatch", "BM_DispatchVsFfmpegSteadyState")
row("PID dispatch, %.0f MB, 10 PIDs, PES assembled and copied (peer: FFmpeg mpegts, steady state)" % t["MB"],
    "%.1f Mpkt/s" % t["equal_Mpkt_per_s"], "%.1f Mpkt/s" % t["ffmpeg_steady_Mpkt_per_s"],
    spread(t, "x_equal", "%.2f", "x"), at_least(5), t["x_equal"])
row("PID dispatch, 10 PIDs, one header byte read per packet (same peer)",
    "%.1f Mpkt/s" % t["header_Mpkt_per_s"], "%.1f Mpkt/s" % t["ffmpeg_steady_Mpkt_per_s"],
    spread(t, "x_header", "%.2f", "x"))
row("PID dispatch (header byte) vs one core reading the same bytes", "%.2f GB/s" % t["header_GB_per_s"],
    "%.2f GB/s" % t["read_GB_per_s"], spread(t, "x_read", "%.2f", "x"), at_least(0.5), t["x_read"])
row("FFmpeg start-up on those bytes (codec probing, first pass)", "-", spread(t, "ffmpeg_startup_s", "%.2f", " s"), "-")

s = find("siparser", "BM_EitVsLibdvbpsi")
row("EIT sections, %.0f MB, every section decoded (peer: libdvbpsi)" % s["MB"], "%.0f MB/s" % s["ours_MB_per_s"],
    "%.0f MB/s" % s["libdvbpsi_MB_per_s"], spread(s, "x", "%.2f", "x"), at_least(3), s["x"])

v = find("teletext", "BM_TeletextVsLibzvbi")
row("Teletext, %.0f MB TS to %d pages (peer: libzvbi)" % (v["MB"], v["pages"]), "%.0f MB/s" % v["ours_MB_per_s"],
    "%.0f MB/s" % v["libzvbi_MB_per_s"], spread(v, "x", "%.2f", "x"), at_least(2.5), v["x"])

e = find("epgbuffer", "BM_EpgLoadFreshProcess")
n = "{:,}".format(int(e["events"]))
row("epg.dat, %s events: fresh-process load" % n, spread(e, "process_s", "%.2f", " s"), "-", "-",
    ("< 1 s", lambda x: x < 1), e["process_s"])
row("epg.dat, %s events: peak memory of that process (%.0f MiB)" % (n, e["peak_MiB"]),
    spread(e, "peak_bytes_per_event", "%.0f", " B/event"), "-", "-", ("< 200 B/event", lambda x: x < 200),
    e["peak_bytes_per_event"])
l = find("epgbuffer", "BM_EpgLoadVsFloor")
row("epg.dat from memory (peer: read + one allocation per event)", "%.0f ms" % l["ours_ms"], "%.0f ms" % l["floor_ms"],
    spread(l, "x", "%.2f", "x"))

mb = find("recorder", "BM_RecorderVsDd/")["MB"]
for prefix, what, goal in (("BM_RecorderVsDd/", "until closed", None),
                           ("BM_RecorderVsDdFdatasync/", "until on disk (fdatasync)", None),
                           ("BM_RecorderVsDdOneCore/", "feeder, writer and dd on one core", at_least(0.9))):
    r = find("recorder", prefix)
    row("File writer, %.0f MB, %s (peer: dd)" % (mb, what), "%.0f MB/s" % r["ours_MB_per_s"],
        "%.0f MB/s" % r["dd_MB_per_s"], spread(r, "x", "%.2f", "x"), goal, r["x"])
r = find("recorder", "BM_RecorderCallback")
row("File writer, capture-side call, worst over %.0f MB (p99.9 %.1f us)" % (mb, r["callback_p999_us"]),
    spread(r, "callback_max_us", "%.2f", " ms", 1e-3), "-", "-")
row("  the same, less the time the capture thread waited for a CPU",
    spread(r, "callback_max_own_us", "%.2f", " ms", 1e-3), "-", "-", ("< 1 ms", lambda x: x < 1000),
    r["callback_max_own_us"])

for chunk in (188, 12032, 24064):
    d = find("demux", "BM_DemuxVsFfmpeg/%d/" % chunk)
    row("Demultiplexer, %.0f MB TS in %d-byte calls (peer: FFmpeg mpegts, no parsers)" % (d["MB"], chunk),
        "%.0f MB/s" % d["ours_MB_per_s"], "%.0f MB/s" % d["ffmpeg_MB_per_s"], spread(d, "x", "%.2f", "x"),
        at_least(2.5), d["x"])

for prefix, what in (("BM_MpegAudioFinderVsParser", "MP2"), ("BM_Ac3FinderVsParser", "AC-3"),
                     ("BM_AdtsFinderVsParser", "ADTS AAC"), ("BM_LatmFinderVsParser", "LATM AAC")):
    a = find("audioprobes", prefix)
    row("Audio frame finder, %.0f MB %s cut into frames (peer: libavcodec parser)" % (a["MB"], what),
        "%.0f MB/s" % a["ours_MB_per_s"], "%.0f MB/s" % a["libavcodec_MB_per_s"], spread(a, "x", "%.2f", "x"),
        at_least(1), a["x"])
a = find("audioprobes", "BM_WaveFinderScan")
row("Wave header finder, %.0f MB without a header" % a["MB"], spread(a, "ours_MB_per_s", "%.0f", " MB/s"), "-", "-")

def at_most(x): return ("<= %gx" % x, lambda v: v <= x)
for arg, what in ((0, "720x576 YUY2"), (1, "1920x1080 RGB32")):
    v = find("videorenderer", "BM_RendererCopy/fullhd_rgb32:%d/" % arg)
    row("Own video renderer, %s frame: row copy into the surface (peer: memcpy)" % what,
        "%.0f MB/s" % v["copy_MBps"], "%.0f MB/s" % v["memcpy_MBps"], spread(v, "copy_vs_memcpy", "%.2f", "x"),
        at_most(1.2), v["copy_vs_memcpy"])
    row("  the same picture as YUY2 to RGB32 (libswscale)", "-", "%.0f MB/s" % v["swscale_MBps"], "-")
    row("  DoRenderSample: copy and stretch into the texture", spread(v, "sample_ms", "%.2f", " ms"), "-", "-",
        ("< 6 ms", lambda x: x < 6) if arg == 1 else None, v["sample_ms"])
    row("  DoRenderSample with the scene drawn after it", spread(v, "sample_with_render_ms", "%.2f", " ms"), "-", "-")

for prefix, what in (("BM_RenderStreamDvbSource/Mpeg2Mp2", "MPEG-2 + MP2"), ("BM_RenderStreamDvbSource/H264Aac", "H.264 + AAC")):
    g = find("graphbuild", prefix)
    row("Graph builder, DVB Source %s pins rendered, log included (peer: the graph's own Render)" % what,
        spread(g, "ours_ms", "%.2f", " ms"), spread(g, "peer_ms", "%.2f", " ms"), spread(g, "ratio", "%.2f", "x"),
        ("<= 2x and < 50 ms", lambda v: v[0] <= 2 and v[1] < 50), (g["ratio"], g["ours_ms"]))

e = find("evrscheduler", "BM_EvrSchedulerVsNanosleep")
row("EVR scheduler, %d samples at 25 frames/s, error against the due time p50" % e["frames"],
    spread(e, "ours_p50_ms", "%.2f", " ms"), spread(e, "plain_p50_ms", "%.2f", " ms"), "-")
row("  the same, p99 (peer: clock_nanosleep loop; ratio column: ours - peer)",
    spread(e, "ours_p99_ms", "%.2f", " ms"), spread(e, "plain_p99_ms", "%.2f", " ms"),
    spread(e, "p99_gap_ms", "%.2f", " ms"), ("p99 within 2 ms of the peer's", lambda v: v <= 2), e["p99_gap_ms"])

t = find("tags", "BM_ReadTagsVsAvformatOpen")
row("Tag reader, %d MP3 files with ID3v2.4 and APEv2 tags (peer: avformat_open_input)" % t["files"],
    spread(t, "ours_us_per_file", "%.1f", " us"), spread(t, "avformat_us_per_file", "%.1f", " us"),
    spread(t, "x", "%.2f", "x"), at_least(1), t["x"])
m = find("tags", "BM_ReadTagsMemory")
row("  peak memory growth over files with 8 MB pictures in their tags (peer: the same with small tags)",
    spread(m, "8mb_tags_peak_growth_kb", "%.0f", " KB"), spread(m, "small_tags_peak_growth_kb", "%.0f", " KB"), "-",
    ("< 1 MB more", lambda v: v < 1024), m["8mb_tags_peak_growth_kb"] - m["small_tags_peak_growth_kb"])
for prefix, what in (("BM_ProgramStartHeadless", "headless"), ("BM_ProgramStartOnX", "under Xvfb (SDL)")):
    p = next((r for r in runs("programstart") if r["name"].startswith(prefix)), None)
    if p and p.get("error_occurred") and p.get("error_message", "").startswith("no X server"):
        row("Program %s: %s" % (what, p["error_message"]), "-", "-", "-")
        continue
    p = find("programstart", prefix)
    row("Program %s: exec to the main window shown (peer: a bare process start)" % what,
        spread(p, "start_s", "%.2f", " s"), spread(p, "peer_s", "%.3f", " s"), "-",
        ("< 1.5 s", lambda v: v < 1.5), p["start_s"])
    row("Program %s: close to exit" % what, spread(p, "exit_s", "%.2f", " s"), "-", "-",
        ("< 1 s", lambda v: v < 1), p["exit_s"])
for prefix, what in (("BM_EqualizerVsFftwFloat", "float"), ("BM_EqualizerVsFftwS16", "16-bit")):
    q = find("equalizer", prefix)
    row("Equalizer, %.0f s of 48 kHz stereo %s in 8192-frame buffers, real-time factor (peer: overlap-add on FFTW r2c/c2r)" % (q["seconds"], what),
        spread(q, "ours_rt", "%.0f", "x"), spread(q, "peer_rt", "%.0f", "x"), spread(q, "x", "%.2f", "x"),
        (">= 0.5x the peer and >= 500x real time", lambda v: v[0] >= 0.5 and v[1] >= 500), (q["x"], q["ours_rt"]))
n = find("netcache", "BM_NetCacheReadVsCurl")
row("Network reader, %.0f MB of known size on 127.0.0.1 read in 64 KB calls (peer: curl to a null output)" % n["MB"],
    spread(n, "ours_GB_per_s", "%.2f", " GB/s"), spread(n, "curl_GB_per_s", "%.2f", " GB/s"),
    spread(n, "x", "%.2f", "x"), ("rate >= 0.8x curl's, resident growth <= 16 MB", lambda v: v[0] >= 0.8 and v[1] <= 16),
    (n["x"], n["rss_growth_MB"]))
s = find("channelswitch", "BM_ChannelSwitchToFirstPicture")
row("Channel switch to \"Orvanta HD\": new live player to the first picture in the main texture (peer: ffmpeg's first picture of the service)",
    spread(s, "ours_ms", "%.0f", " ms"), spread(s, "ffmpeg_ms", "%.0f", " ms"), spread(s, "ratio", "%.2f", "x"),
    ("<= 2x", lambda v: v <= 2), s["ratio"])
row("  resident memory after %d switches, against switch %d" % (s["switches"], s["base_switch"]), "%+.1f MB" % s["rss_growth_MB"], "-", "-",
    ("< 4 MB", lambda v: v < 4), s["rss_growth_MB"])
k = find("keyswitch", "BM_KeySwitchToFirstPicture")
for codec, what in (("mpeg2", "MPEG-2"), ("h264", "H.264")):
    row("Channel switch from the Up key to the first picture, demo %s service, median (p95 %.0f ms; peer: the same switch called directly, p95 %.0f ms)"
        % (what, k["key_%s_ms_p95" % codec], k["call_%s_ms_p95" % codec]),
        spread(k, "key_%s_ms" % codec, "%.0f", " ms"), spread(k, "call_%s_ms" % codec, "%.0f", " ms"),
        "%+.0f ms" % (k["key_%s_ms" % codec] - k["call_%s_ms" % codec]),
        ("within 30 ms of the direct switch", lambda v: v <= 30), k["key_%s_ms" % codec] - k["call_%s_ms" % codec])
for case, what in (("same_transponder_mpeg2", "\"Orvanta Eins\" to \"Orvanta Zwei\", same transponder, MPEG-2"),
                   ("other_satellite_h264", "\"Orvanta Eins\" to \"Orvanta HD\", other satellite, H.264"),
                   ("cable", "\"Orvanta Eins\" to \"Cable News\", cable tuner")):
    m = find("mainswitch", "BM_MainWindowSwitch/" + case)
    row("Main window switch %s, PlayChannel to the first picture in the main texture, %d switches, p95 %.0f ms, keyframe every %.0f ms (peer: ffmpeg's first picture of the service)"
        % (what, m["switches"], m["ours_p95_ms"], m["keyframe_interval_ms"]),
        spread(m, "ours_ms", "%.0f", " ms"), spread(m, "ffmpeg_ms", "%.0f", " ms"), "%.2fx" % (m["ours_ms"] / m["ffmpeg_ms"]),
        ("p95 < 300 ms + one keyframe interval", lambda v: v < m["goal_ms"]), m["ours_p95_ms"])
    row("  of which PlayChannel itself (tuning, graph, stream formats)", spread(m, "play_call_ms", "%.0f", " ms"), "-", "-")
p = find("evrpresenter", "BM_EvrPresenterVsFFmpeg")
row("EVR presenter, 1920x1080 H.264 TS decoded and presented into the scene, per frame, no clock (peer: ffmpeg decoding to a null output)",
    spread(p, "ours_ms_per_frame", "%.1f", " ms"), spread(p, "ffmpeg_ms_per_frame", "%.1f", " ms"),
    "%.2fx" % (p["ours_ms_per_frame"] / p["ffmpeg_ms_per_frame"]),
    ("<= 1.5x the peer + the composition (%.1f ms)" % p["goal_ms_per_frame"], lambda v: v <= p["goal_ms_per_frame"]),
    p["ours_ms_per_frame"])
row("  the scene's composition of one 1920x1080 frame alone", spread(p, "compose_ms_per_frame", "%.2f", " ms"), "-", "-")
row("  resident memory growth over the rounds", spread(p, "rss_growth_kb", "%+.0f", " KB"), "-", "-")

d = find("dvbfileplay", "BM_DVBFilePlayVsFfmpeg")
row("DVB file player, %d frames of 1920x1080 H.264 TS, decode, own renderer and scene per frame, no clock (peer: ffmpeg -f null)" % d["frames"],
    spread(d, "ours_ms_per_frame", "%.2f", " ms"), spread(d, "ffmpeg_ms_per_frame", "%.2f", " ms"),
    spread(d, "ours_vs_ffmpeg", "%.2f", "x"))
row("  ours against 1.5 x ffmpeg's frame time plus the scene's composition (%.2f ms)" % d["composition_ms"],
    spread(d, "ours_vs_goal", "%.2f", "x"), "-", "-", at_most(1), d["ours_vs_goal"])
row("  memory growth over the second half of the file", spread(d, "rss_growth_second_half_MB", "%.1f", " MB"), "-", "-",
    ("< 16 MB", lambda v: v < 16), d["rss_growth_second_half_MB"])
g = find("epgwindow", "BM_EPGWindowOpenChangeRefresh")
row("EPG window, %.0f events stored, %.0f on the channel: made, shown and painted (peer: the query and the rows' texts)" % (g["events"], g["rows"]),
    spread(g, "open_ms", "%.0f", " ms"), spread(g, "peer_ms", "%.0f", " ms"), "-", ("< 200 ms", lambda v: v < 200), g["open_ms"])
row("  channel change to the painted list", spread(g, "change_ms", "%.0f", " ms"), "-", "-",
    ("< 50 ms", lambda v: v < 50), g["change_ms"])
row("  the 10-second refresh to the painted list", spread(g, "refresh_ms", "%.0f", " ms"), "-", "-",
    ("< 50 ms", lambda v: v < 50), g["refresh_ms"])

c = find("channellist", "BM_ChannelListRebuild")
for key, what in (("rebuild", "rebuild"), ("search", "search keystroke")):
    row("Channel list panel, %d channels, Sat + Category, TV/Radio nodes, sorted: %s (peer: plain map grouping)" % (c["channels"], what),
        spread(c, key + "_ms", "%.1f", " ms"), spread(c, "floor_" + key + "_ms", "%.1f", " ms"),
        "%.1fx" % (c[key + "_ms"] / max(c["floor_" + key + "_ms"], 1e-6)),
        ("< 100 ms", lambda v: v < 100), c[key + "_ms"])

head = ("workload", "ours", "peer", "ratio: median (min-max)", "goal", "status")
w = [max(len(str(x[i])) for x in rows + [head]) for i in range(6)]
line = lambda x: "| " + " | ".join(str(x[i]).ljust(w[i]) for i in range(6)) + " |"
print(line(head))
print("|" + "|".join("-" * (w[i] + 2) for i in range(6)) + "|")
for x in rows:
    print(line(x))
PY
