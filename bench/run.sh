#!/bin/sh
# Runs every benchmark of a Release build and prints one table: workload, our
# figure, the peer's, their ratio and the goal. Usage: bench/run.sh [build-dir]
# (default build-rel; configure it with -DCMAKE_BUILD_TYPE=Release).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-rel}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for b in dvbcrc tsdispatch siparser teletext epgbuffer recorder demux; do
  exe=$build/bench/bench_$b
  [ -x "$exe" ] || { echo "missing $exe: build the bench_* targets first" >&2; exit 1; }
  extra=
  [ $b = dvbcrc ] && extra="--benchmark_repetitions=5 --benchmark_report_aggregates_only=true"
  echo "running bench_$b" >&2
  "$exe" --benchmark_format=json $extra >"$out/$b.json" 2>"$out/$b.err" || { cat "$out/$b.err" >&2; exit 1; }
done
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import json, sys, os
d = sys.argv[1]
def runs(name):
    return json.load(open(os.path.join(d, name + ".json")))["benchmarks"]
def find(name, prefix, aggregate=None):
    for r in runs(name):
        if r["name"].startswith(prefix) and (aggregate is None or r.get("aggregate_name") == aggregate):
            if r.get("error_occurred"):
                sys.exit("%s: %s" % (r["name"], r.get("error_message")))
            return r
    sys.exit("no result %s in %s" % (prefix, name))
rows = []
def row(workload, ours, peer, ratio, goal, met):
    rows.append((workload, ours, peer, ratio, goal, met))

crc = find("dvbcrc", "BM_Crc32Mpeg2", "median"); z = find("dvbcrc", "BM_ZlibCrc32_SpeedReference", "median")
r = crc["bytes_per_second"] / z["bytes_per_second"]
row("CRC-32/MPEG-2, 1 MB (peer: zlib crc32)", "%.2f GB/s" % (crc["bytes_per_second"] / 1e9),
    "%.2f GB/s" % (z["bytes_per_second"] / 1e9), "%.2fx" % r, ">= 1x", "met" if r >= 1 else "NOT MET")

t = find("tsdispatch", "BM_DispatchVsFfmpegSteadyState")
r = t["x_ffmpeg_steady"]
row("PID dispatch, 200 MB, 10 PIDs (peer: FFmpeg mpegts, steady state)", "%.1f Mpkt/s" % t["ours_Mpkt_per_s"],
    "%.1f Mpkt/s" % t["ffmpeg_steady_Mpkt_per_s"], "%.2fx" % r, ">= 4x", "met" if r >= 4 else "NOT MET")
r = t["x_read_bandwidth"]
row("PID dispatch vs one core reading the same bytes", "%.2f GB/s" % t["ours_GB_per_s"],
    "%.2f GB/s" % t["read_GB_per_s"], "%.2fx" % r, ">= 0.5x", "met" if r >= 0.5 else "NOT MET")
row("FFmpeg start-up on those bytes (codec probing, first pass)", "-", "%.2f s" % t["ffmpeg_startup_s"], "-", "info", "-")

s = find("siparser", "BM_EitVsLibdvbpsi")
r = s["x_libdvbpsi"]
row("EIT sections, 100 MB, every section decoded (peer: libdvbpsi)", "%.0f MB/s" % s["ours_MB_per_s"],
    "%.0f MB/s" % s["libdvbpsi_MB_per_s"], "%.2fx" % r, ">= 2x", "met" if r >= 2 else "NOT MET")

v = find("teletext", "BM_TeletextVsLibzvbi")
r = v["x_libzvbi"]
row("Teletext, 50 MB TS to %d pages (peer: libzvbi)" % v["pages"], "%.0f MB/s" % v["ours_MB_per_s"],
    "%.0f MB/s" % v["libzvbi_MB_per_s"], "%.2fx" % r, ">= 1.5x", "met" if r >= 1.5 else "not yet")

e = find("epgbuffer", "BM_EpgLoadFreshProcess")
row("epg.dat, 1,000,000 events: fresh-process load", "%.2f s" % e["process_s"], "-", "-", "< 1 s",
    "met" if e["process_s"] < 1 else "not yet")
row("epg.dat, 1,000,000 events: peak memory of that process", "%.0f B/event (%.0f MiB)" % (e["peak_bytes_per_event"], e["peak_MiB"]),
    "-", "-", "< 250 B/event", "met" if e["peak_bytes_per_event"] < 250 else "not yet")
load = find("epgbuffer", "BM_EpgLoad/"); floor = find("epgbuffer", "BM_EpgLoadFloor_ReadAndAllocate")
row("epg.dat from memory (peer: read + one allocation per event)", "%.0f ms" % load["real_time"],
    "%.0f ms" % floor["real_time"], "%.2fx" % (floor["real_time"] / load["real_time"]), "info", "-")

rec = find("recorder", "BM_RecorderWrite")
row("Recording to disk (peer: dd of the same bytes)", "%.0f MB/s" % rec["MB_per_s"], "-",
    "%.2fx" % rec.get("ratio_to_dd", 0), "info", "-")

for chunk in (188, 12032, 24064):
    d = find("demux", "BM_DemuxVsFfmpeg/%d/" % chunk)
    r = d["x_ffmpeg"]
    row("Demultiplexer, 200 MB TS in %d-byte calls (peer: FFmpeg mpegts, no parsers)" % chunk, "%.0f MB/s" % d["ours_MB_per_s"],
        "%.0f MB/s" % d["ffmpeg_MB_per_s"], "%.2fx" % r, ">= 1x", "met" if r >= 1 else "NOT MET")

head = ("workload", "ours", "peer", "ratio", "goal", "status")
w = [max(len(str(x[i])) for x in rows + [head]) for i in range(6)]
line = lambda x: "| " + " | ".join(str(x[i]).ljust(w[i]) for i in range(6)) + " |"
print(line(head))
print("|" + "|".join("-" * (w[i] + 2) for i in range(6)) + "|")
for x in rows:
    print(line(x))
PY
