"""Whole commands timed side by side for the benchmark scripts.

groups is a list of (group, [(tool, command), ...]) whose first tool is ours;
every command runs once a round, rounds interleaved, and the table gives each
tool's best and median time and its best against ours.
"""
import statistics
import subprocess
import time


def time_groups(groups, runs):
    times = {}
    for _ in range(runs):  # interleaved, so load from elsewhere hits every tool alike
        for group, tools in groups:
            for name, cmd in tools:
                t0 = time.perf_counter()
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                times.setdefault((group, name), []).append(time.perf_counter() - t0)
    return times


def print_table(groups, times, label):
    width = max(12, *(len(name) for _, tools in groups for name, _ in tools))
    print(f"{label:14} {'tool':{width}} {'best ms':>9} {'median ms':>10} {'best / ours':>12}")
    for group, tools in groups:
        best_ours = min(times[(group, tools[0][0])])
        for name, _ in tools:
            t = times[(group, name)]
            print(f"{group:14} {name:{width}} {min(t) * 1000:9.1f} {statistics.median(t) * 1000:10.1f} "
                  f"{min(t) / best_ours:11.2f}x")
