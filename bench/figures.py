#!/usr/bin/env python3
"""Every goal figure of the player-facing benchmarks in one run, each beside its peer or floor case.

Runs the benchmark programs of a build one after the other, each pinned to one core, and prints one
line a figure with the machine's load average read just before it was measured, then a markdown
table of the same. What it runs:
  - bench_frame (the four cases against one full-window paint) and where a frame goes,
  - bench_menu (the menu and a still world against the paced clear; the floor case),
  - bench_gamevm, bench_commands, bench_blockentities, bench_autosave, bench_join (ratios),
  - the other benchmarks that have a goal (spawning, wires, electric, chat, mod loading, the
    advancement screen), so that none slips past it unseen,
  - bench_worldgen's memory of a loaded chunk, surface (/0) and underground (/1), server and client,
  - bench_frame's memory in a world (at the spawn; at the corner of four chunks) and after two
    saves, and bench_autosave's memory left by three saves of nine chunks,
  - bench/start/run.py (start to menu and memory at the menu),
  - bench/love/run.sh with --love (the sprite peer; it installs LOVE 11 when missing).
The drawing programs need a display: run the whole script under xvfb-run, or it starts one.

Usage: bench/figures.py [--build build] [--core 3] [--reps 5] [--love] [--only name,...]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def run_bench(build, core, name, flt, reps, extra=()):
    exe = os.path.join(build, "bench", name)
    if not os.path.exists(exe):
        return None
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    cmd = ["taskset", "-c", str(core), exe, f"--benchmark_filter={flt}", f"--benchmark_out={path}",
           "--benchmark_out_format=json"]
    if reps > 1:
        cmd += [f"--benchmark_repetitions={reps}", "--benchmark_report_aggregates_only=true"]
    cmd += list(extra)
    before = load()
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    subprocess.run(cmd, cwd=build, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {"load": before, "rows": {}}
    finally:
        os.unlink(path)
    rows = {}
    for b in data.get("benchmarks", []):
        # Medians when repeated, the single run otherwise.
        if reps > 1 and b.get("aggregate_name") not in ("median",):
            continue
        rows[b.get("run_name", b["name"])] = b
    return {"load": before, "rows": rows}


CASES = {"case:0": "surface by day", "case:1": "underground lit by torches", "case:2": "rain",
         "case:3": "twenty creatures in view"}


def case_of(name):
    """The frame benchmark's case of a row name, in words."""
    for part in name.split("/"):
        if part in CASES:
            return CASES[part]
    return name


def pick(result, key):
    """(name, value) of every row holding counter key."""
    if not result:
        return []
    return [(name, row[key]) for name, row in sorted(result["rows"].items()) if key in row]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--core", type=int, default=3)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--love", action="store_true", help="also run the LOVE 11 sprite peer")
    ap.add_argument("--only", default="", help="comma-separated subset: frame,menu,vm,commands,entities,"
                    "autosave,join,others,chunkmemory,worldmemory,start,love")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    only = set(filter(None, args.only.split(",")))
    want = lambda n: not only or n in only
    table = []

    def add(what, figure, goal, ld):
        line = f"{what}: {figure} (goal {goal}; load {ld})"
        print(line, flush=True)
        table.append((what, figure, goal, ld))

    if want("frame"):
        r = run_bench(build, args.core, "bench_frame", "BM_Frame/", args.reps)
        for name, v in pick(r, "cpu_per_frame_over_floor"):
            row = r["rows"][name]
            add(f"frame, {case_of(name)}",
                f"{row.get('fps', 0):.1f} fps, {row.get('cpu_ms_per_frame', 0):.2f} ms a frame, "
                f"{v:.2f}x the floor's {row.get('floor_cpu_ms_per_frame', 0):.2f} ms, main thread "
                f"{row.get('main_over_floor', 0):.2f}x the floor", "60 fps, one core, main 1.5x", r["load"])
        r = run_bench(build, args.core, "bench_frame", "BM_FrameParts", 1)
        if r:
            for name, row in sorted(r["rows"].items()):
                parts = ", ".join(f"{k[3:]} {row[k]:.2f}" for k in ("ms_sky", "ms_blocks", "ms_furniture", "ms_light",
                                                                       "ms_entities", "ms_weather", "ms_overlays",
                                                                       "ms_gui", "ms_rest") if k in row)
                add(f"where a frame goes, {case_of(name)} (ms)", parts, "-", r["load"])
    if want("menu"):
        r = run_bench(build, args.core, "bench_menu", "BM_MenuAgainstClearAndPresent|BM_OneChangingPaint", 1)
        if r:
            menu = next((row for n, row in r["rows"].items() if n.startswith("BM_Menu")), None)
            floor = next((row for n, row in r["rows"].items() if n.startswith("BM_OneChanging")), None)
            if menu and floor and floor.get("picture_cpu_ratio"):
                add("menu", f"{menu['cpu_ratio']:.2f}x the paced clear; floor {floor['picture_cpu_ratio']:.2f}x; "
                    f"menu over floor {menu['cpu_ratio'] / floor['picture_cpu_ratio']:.2f}x", "1.3x the floor",
                    r["load"])
    ratios = [
        ("vm", "bench_gamevm", "BM_GameVMAgainstBareLuaJITInTurn/", "four game Lua machines over bare LuaJIT", "2x"),
        ("vm", "bench_gamevm", "BM_GameVMAgainstBareLuaJITInTurnFromTheStore", "the same from the asset store", "2x"),
        ("commands", "bench_commands", "BM_CommandsRatio/", "commands over from_chars and bare pcall", "2x"),
        ("commands", "bench_commands", "BM_CommandsRatioCpu", "the same on the thread's CPU clock", "2x"),
        ("entities", "bench_blockentities", "BM_EntityPassInTurn", "block-entity pass of 10,000", "1.5x"),
        ("autosave", "bench_autosave", "BM_AutoSaveOneChangedOfNine", "auto-save, one changed chunk of nine", "1.5x"),
        ("join", "bench_join", "BM_HeadlessJoinAgainstChunkJobsInTurn", "headless join over its chunk jobs", "1.5x"),
    ]
    for key, exe, flt, what, goal in ratios:
        if not want(key):
            continue
        r = run_bench(build, args.core, exe, flt, args.reps)
        for _, v in pick(r, "ratio_med")[:1]:
            add(what, f"{v:.2f}x", goal, r["load"])
        if key == "autosave":
            for _, v in pick(r, "ratio_max_to_one_tick_cpu")[:1]:
                add(what, f"{v:.2f}x", goal, r["load"])
    # The other benchmarks with a goal: watched so that none has slipped past it.
    others = [
        ("bench_npcspawn", "BM_FailedSpawnStepRatio", "ratio_med", "a failing spawn step over a plain array", "2x"),
        ("bench_wires", "BM_WireSwitchRatio", "ratio", "a wire network switched over a plain walk", "2x"),
        ("bench_electric", "BM_ElectricRebuildRatio", "ratio", "an electric network rebuilt over a plain walk", "2x"),
        ("bench_chat", "BM_ChatRatio", "ratio", "chat to eight sessions over a hand-written framer", "2x"),
        ("bench_modloader", "BM_LoaderAgainstParsingInTurns", "wall_ratio", "50 mods loaded over parsing alone",
         "2x"),
        ("bench_advancementscreen", "BM_AdvancementScreenAgainstItsQuadsInTurn", "ratio_med",
         "the advancement screen over its quads", "1.5x"),
    ]
    if want("others"):
        for exe, flt, key, what, goal in others:
            r = run_bench(build, args.core, exe, flt, args.reps)
            for name, v in pick(r, key):
                cases = [part for part in name.split("/")[1:] if not part.split(":")[0] in
                         ("iterations", "min_time", "manual_time", "real_time", "repeats")]
                add(f"{what} ({', '.join(cases)})" if cases else what, f"{v:.2f}x", goal, r["load"])
    if want("chunkmemory"):
        r = run_bench(build, args.core, "bench_worldgen", "BM_LoadedChunkMemory", 1)
        if r:
            for name, row in sorted(r["rows"].items()):
                counters = ", ".join(f"{k} {row[k] / 1048576:.2f} MiB" for k in row if k.endswith("bytes"))
                where = {"0": "a surface chunk", "1": "an underground chunk"}.get(name.split("/")[1], name)
                add(f"memory of {where}", counters, "grows with what it holds", r["load"])
    if want("worldmemory"):
        r = run_bench(build, args.core, "bench_frame", "BM_WorldMemory", 1)
        if r:
            for name, row in sorted(r["rows"].items()):
                where = "at the corner of four chunks" if "corner:1" in name else "at the spawn"
                add(f"memory in a world, {where}",
                    f"{row.get('rss_world_mb', 0):.1f} MB with {row.get('server_chunks', 0):.0f} chunks loaded on the "
                    f"server and {row.get('client_chunks', 0):.0f} on the client; {row.get('rss_after_save_mb', 0):.1f} "
                    f"MB 2 s after a save, {row.get('rss_after_second_save_mb', 0):.1f} MB after a second "
                    f"({row.get('save_left_mb', 0):+.1f} MB left; at most {row.get('rss_most_while_saving_mb', 0):.1f} "
                    f"MB while saving)", "250 MB; a save leaves nothing", r["load"])
        r = run_bench(build, args.core, "bench_autosave", "BM_SavesLeaveNoMemory", 1)
        for _, v in pick(r, "rss_left_mb")[:1]:
            add("memory left by three saves of nine chunks", f"{v:+.1f} MB", "nothing", r["load"])
    if want("start"):
        ld = load()
        out = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "start", "run.py"), "--build", build,
                              "--core", str(args.core)], capture_output=True, text=True, check=False)
        for line in out.stdout.splitlines():
            if "median of" in line:
                add("start to menu and memory at the menu", line.strip(), "0.5 s data, 1.5 s menu, 150 MB", ld)
    if want("love") and args.love:
        ld = load()
        out = subprocess.run(["bash", os.path.join(ROOT, "bench", "love", "run.sh")], capture_output=True,
                             text=True, check=False, env=dict(os.environ, KV_BUILD_DIR=build))
        for line in out.stdout.splitlines():
            if line.startswith("median") or line.startswith("processor time"):
                add("10,000 sprites against LOVE 11", line.strip(), "at most 0.5x LOVE's frame time", ld)

    print("\n| Figure | Measured | Goal | Load |\n| --- | --- | --- | --- |")
    for what, figure, goal, ld in table:
        print(f"| {what} | {figure} | {goal} | {ld} |")


if __name__ == "__main__":
    if not os.environ.get("DISPLAY") and not os.environ.get("KV_FIGURES_UNDER_XVFB"):
        os.environ["KV_FIGURES_UNDER_XVFB"] = "1"
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", sys.executable]
                  + sys.argv)
    main()
