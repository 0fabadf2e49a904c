"""Prints the page-load table of scripts/bench.sh from the lines bench/page_load.js wrote.

Each line: load SERVER ROUND KIND PAGE MS DOC NET REQUESTS NETWORK BYTES. Per server and kind
(first load, reload) it prints the sum over the pages of each page's median time to the load
event, ours against nginx and against nginx-nc, and how many of a page's requests reached the
server (median over pages), which shows who revalidates what on a reload; then the same sums for
the time to the last byte of any request, the part the server decides, with less of the browser's
own work in it; then each page's medians. Under the table, the range in which the judged ratio
stays when the rounds are drawn again at random (a bootstrap over rounds, with a fixed seed so that
a report reads the same each time): where it holds 1.00, the rounds cannot tell the two servers
apart. Beside it, the same for nginx-nc against nginx on first loads: there the two are one server
(the header nginx-nc adds plays no part in a first load), so that ratio shows how far apart the
run puts two equal servers.

PASS/MISS (load event): a first load against nginx as it comes; a reload against nginx-nc, the
same nginx sending `Cache-Control: no-cache` as ours does. Plain nginx and python send no caching
header, so a browser keeps their files as fresh by its own guess and asks only for the page on a
reload: quicker, but an edited stylesheet is not seen until that guess runs out, which is why ours
has the browser revalidate. Revalidation is what a reload measures, so it is compared with a
server that is revalidated too; the ratio to plain nginx is printed beside it.
"""
import random
import statistics
import sys

SERVERS = ["ours", "nginx", "nginx-nc", "python"]
# Each kind with its label, its short name and the server it is judged against.
KINDS = [("first", "first load (empty cache)", "first load", "nginx"),
         ("reload", "reload (revalidation)", "reload", "nginx-nc")]
# How often the rounds are drawn again for the range of a judged ratio.
RESAMPLES = 2000


def read_loads(path):
    """The times to the load event by round, the times to the last byte, the requests that reached
    the server (each per server, kind and page), the pages in order, and the number of rounds."""
    by_round, last_byte, network, pages, rounds = {}, {}, {}, [], set()
    for line in open(path):
        fields = line.split()
        if len(fields) != 11 or fields[0] != "load":
            continue
        _, server, round_number, kind, page, ms, _doc, net, _requests, reached, _bytes = fields
        by_round.setdefault((server, kind, page), {})[round_number] = float(ms)
        last_byte.setdefault((server, kind, page), []).append(float(net))
        network.setdefault((server, kind, page), []).append(int(reached))
        rounds.add(round_number)
        if page not in pages:
            pages.append(page)
    return by_round, last_byte, network, pages, len(rounds)


def sums(times, pages, kind):
    """Per server, the sum over the pages of each page's median, or None when one is missing."""
    total = {}
    for server in SERVERS:
        medians = [statistics.median(times[(server, kind, p)])
                   for p in pages if (server, kind, p) in times]
        total[server] = sum(medians) if len(medians) == len(pages) else None
    return total


def ratio_range(by_round, pages, kind, peer, server="ours"):
    """The 2.5th and 97.5th percentile of server/peer (sums of per-page medians) over the rounds
    drawn again with replacement; nothing when a page is missing or fewer than 3 rounds have all
    pages of both."""
    keys = [(s, kind, p) for s in (server, peer) for p in pages]
    if any(k not in by_round for k in keys):
        return None
    rounds = sorted(set.intersection(*(set(by_round[k]) for k in keys)))
    if len(rounds) < 3:
        return None
    draw = random.Random(1)
    ratios = []
    for _ in range(RESAMPLES):
        picked = [draw.choice(rounds) for _ in rounds]
        total = sums({k: [by_round[k][r] for r in picked] for k in keys}, pages, kind)
        ratios.append(total[server] / total[peer])
    ratios.sort()
    return ratios[int(RESAMPLES * 0.025)], ratios[int(RESAMPLES * 0.975) - 1]


def ratio_cells(total):
    """Ours against nginx and against nginx-nc."""
    ours = total["ours"]
    return "".join(
        f"{ours / total[peer]:>{w}.2f}x" if total[peer] and ours is not None else f"{'-':>{w + 1}}"
        for peer, w in (("nginx", 11), ("nginx-nc", 14)))


def time_cells(total):
    return "".join(f"{total[s]:>9.0f} ms" if total[s] is not None else f"{'-':>12}"
                   for s in SERVERS)


def main(path):
    by_round, last_byte, network, pages, rounds = read_loads(path)
    times = {key: list(by_ms.values()) for key, by_ms in by_round.items()}
    if not pages:
        print("page load: no measurements (see the messages above)")
        return 1
    print(f"Page loads in headless Chromium, {len(pages)} pages of python3.11-doc, {rounds} rounds "
          "interleaved; time to the load event, sum of the per-page medians:")
    print(f"{'':28}" + "".join(f"{s:>12}" for s in SERVERS) +
          f"{'ours/nginx':>12}{'ours/nginx-nc':>15}{'requests to server':>22}  result")
    misses = 0
    totals = {}
    for kind, label, _, peer in KINDS:
        total = totals[kind] = sums(times, pages, kind)
        reached = {}
        for server in SERVERS:
            counts = [statistics.median(network[(server, kind, p)])
                      for p in pages if (server, kind, p) in network]
            reached[server] = statistics.median(counts) if counts else None
        cells = time_cells(total)
        ratios = ratio_cells(total)
        requests = "/".join(f"{reached[s]:.0f}" if reached[s] is not None else "-" for s in SERVERS)
        verdict = ("PASS" if total[peer] and total["ours"] is not None
                   and total["ours"] <= total[peer] else "MISS")
        misses += verdict == "MISS"
        print(f"{label:28}{cells}{ratios}{requests:>22}  {verdict} (against {peer})")
    print("  (nginx-nc: the same nginx sending Cache-Control: no-cache, as ours does; requests to "
          "server: median per page, ours/nginx/nginx-nc/python; the rest came from the browser's "
          "cache)")
    ranges = []
    for kind, _, name, peer in KINDS:
        found = ratio_range(by_round, pages, kind, peer)
        if found:
            ranges.append(f"{name} against {peer} {found[0]:.2f}-{found[1]:.2f}x")
    if ranges:
        print(f"  judged ratio with the rounds drawn again ({RESAMPLES} times, middle 95%): "
              + ", ".join(ranges))
    equal = totals["first"]
    found = ratio_range(by_round, pages, "first", "nginx", server="nginx-nc")
    if equal["nginx"] and equal["nginx-nc"] is not None and found:
        print(f"  two equal servers for scale, nginx-nc against nginx on first loads: "
              f"{equal['nginx-nc'] / equal['nginx']:.2f}x, drawn again {found[0]:.2f}-{found[1]:.2f}x")
    print("time to the last byte of any request, sum of the per-page medians:")
    for kind, label, _, _ in KINDS:
        total = sums(last_byte, pages, kind)
        print(f"{label:28}{time_cells(total)}{ratio_cells(total)}")
    print("per page, median ms to the load event (first / reload):")
    for page in pages:
        cells = "".join(
            f"{statistics.median(times[(s, 'first', page)]):>8.0f} /"
            f"{statistics.median(times[(s, 'reload', page)]):>6.0f}"
            if (s, "first", page) in times and (s, "reload", page) in times else f"{'-':>16}"
            for s in SERVERS)
        print(f"  {page:30}{cells}")
    print(f"page-load targets missed: {misses} of {len(KINDS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
