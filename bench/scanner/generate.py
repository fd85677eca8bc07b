#!/usr/bin/env python3
"""Writes the benchmark's project tree: about 150,000 files, 80,000 of them outside
pruned folders, 60,000 source files of searched extensions, fewer than 50 TODO comments.
Deterministic; the tree depends only on the seed. A scale N (the second argument) writes a
tree N times smaller of the same shape, for a quick run."""
import os
import random
import sys

SOURCE_EXTENSIONS = ["ts", "tsx", "js", "py", "rs", "go", "java", "c", "h", "cpp", "md", "json", "yaml", "css", "sh"]
OTHER_EXTENSIONS = ["o", "bin", "lock", "dat", "wasm", "map", ""]
WORDS = ("const value return function import export class struct impl match self data item list "
         "result error string number todos method hacker xxxl fixmeup mytodo todo_list handler").split()


def source_text(rng, size):
    lines = []
    total = 0
    while total < size:
        line = "  " * rng.randrange(4) + " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 12)))
        line += rng.choice([";", " {", " }", ",", ""])
        lines.append(line)
        total += len(line) + 1
    return "\n".join(lines) + "\n"


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(root, scale=1):
    def scaled(count):
        return max(1, count // scale)

    rng = random.Random(20240611)
    templates = [source_text(rng, rng.randrange(400, 4000)) for _ in range(400)]
    os.makedirs(root, exist_ok=True)
    todo_files = set(rng.sample(range(60_000), 40))

    # 60,000 searched source files in 3,000 folders, three to five levels down.
    n = 0
    for app in range(scaled(30)):
        for module in range(10):
            for leaf in range(10):
                folder = os.path.join(root, "apps", f"app{app}", "src", f"module{module}", f"part{leaf}")
                os.makedirs(folder, exist_ok=True)
                for i in range(20):
                    ext = SOURCE_EXTENSIONS[(n + i) % len(SOURCE_EXTENSIONS)]
                    text = templates[(n * 7 + i) % len(templates)]
                    if n in todo_files:
                        text = text + f"// TODO: benchmark marker {n}\n"
                    write(os.path.join(folder, f"file{i}.{ext}"), text)
                    n += 1

    # 20,000 other files outside pruned folders: assets, build products, images, large data.
    for group in range(scaled(100)):
        folder = os.path.join(root, "assets", f"set{group}")
        os.makedirs(folder, exist_ok=True)
        for i in range(200):
            if i < 4:
                name = ["logo.png", "icon-small.svg", "banner.jpg", "mark.webp"][i]
            else:
                ext = OTHER_EXTENSIONS[i % len(OTHER_EXTENSIONS)]
                name = f"blob{i}" + (f".{ext}" if ext else "")
            write(os.path.join(folder, name), "x" * (i % 50))
    big = os.path.join(root, "data")
    os.makedirs(big, exist_ok=True)
    for i in range(scaled(20)):
        write(os.path.join(big, f"large{i}.json"), "[" + "1," * 150_000 + "1]")  # over 256 KiB

    # 70,000 files in folders both searches prune.
    for pruned, count in (("node_modules", 50_000), (".git/objects", 10_000), ("target/debug", 5_000), ("dist", 5_000)):
        for i in range(scaled(count)):
            folder = os.path.join(root, pruned, f"pkg{i // 100}")
            if i % 100 == 0:
                os.makedirs(folder, exist_ok=True)
            write(os.path.join(folder, f"index{i % 100}.js" if i % 3 else f"logo{i % 100}.png"), "// TODO pruned\n")

    write(os.path.join(root, "README.md"), "# Benchmark project\n")
    write(os.path.join(root, "package.json"), '{"name": "bench"}\n')


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
