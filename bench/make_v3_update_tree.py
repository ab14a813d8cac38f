#!/usr/bin/env python3
"""Writes the material of the schema v3 update benchmark: a product of --files files in two
releases A and B, where B changes --changed files (the product executable among them), served
from --www by the update server, plus the two releases as plain folders for the rsync reference.

    <www>/v3/products/human/releases/<releaseId>/manifest.json   A and B
    <www>/v3/products/human/channels/stable/latest.json          names --latest (A or B)
    <www>/v3/objects/<sha256>.zip                                one object per distinct file
    <plain>/A, <plain>/B                                         the releases' files; B is a copy of
                                                                 A (times kept) with the changed
                                                                 files written anew
    <www>/bench.json                                             changed paths, their objects' bytes
                                                                 and URLs, release A's object URLs

File contents are seeded random bytes: the same arguments write the same tree.
"""

import argparse
import hashlib
import importlib.util
import json
import os
import random
import shutil

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "release_tree", os.path.join(here, "..", "tools", "release-tree", "make_release_tree.py"))
release_tree = importlib.util.module_from_spec(spec)
spec.loader.exec_module(release_tree)

PID = "human"
CHANNEL = "stable"
VERSIONS = {"A": "1.0.0.1", "B": "1.0.0.2"}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def release_files(args, fake):
    """path -> bytes of release A and of release B, and the changed paths."""
    rng = random.Random(args.seed)
    paths = ["vozurevozev.exe"] + ["data/pack%02d/file%04d.dat" % (i % 20, i) for i in range(1, args.files)]
    a = {"vozurevozev.exe": release_tree.stamped(fake, VERSIONS["A"])}
    for p in paths[1:]:
        a[p] = rng.randbytes(rng.randint(args.min_size, args.max_size))
    changed = ["vozurevozev.exe"] + sorted(rng.sample(paths[1:], args.changed - 1))
    b = dict(a)
    b["vozurevozev.exe"] = release_tree.stamped(fake, VERSIONS["B"])
    for p in changed[1:]:
        b[p] = rng.randbytes(len(a[p]))
    return a, b, changed


def write_release(www, base, name, files, objects):
    version = VERSIONS[name]
    release_id = "%s-%s-%s" % (PID, CHANNEL, version)
    entries = []
    for path in sorted(files):
        data = files[path]
        mode = 0o755 if path.endswith(".exe") else 0o644
        digest = sha256(data)
        if digest not in objects:
            archive = release_tree.zip_bytes([("payload", data, mode)])
            objects[digest] = (sha256(archive), len(archive))
            release_tree.write(os.path.join(www, "v3/objects/%s.zip" % objects[digest][0]), archive)
        object_sha, object_size = objects[digest]
        entries.append({
            "path": path, "policy": "managed", "sha256": digest, "size": len(data),
            "archive": {"format": "zip", "entry": "payload", "url": "%s/v3/objects/%s.zip" % (base, object_sha),
                        "sha256": object_sha, "size": object_size},
        })
    manifest = {
        "schemaVersion": 3, "productId": PID, "folderName": "Quorentix Human", "channel": CHANNEL,
        "version": version, "releaseId": release_id, "releaseSequence": 100 + ord(name) - ord("A"),
        "publishedAt": "2026-12-01T10:00:00Z", "releaseNotes": "Release %s" % name,
        "dataCompatibility": {"usersDbCompatibilityId": PID + "-usersdb-v1"},
        "runtimes": [{"runtimeId": "qt6-win64", "platform": release_tree.PLATFORM, "replacesRuntimeIds": [],
                      "files": entries}],
    }
    text = (json.dumps(manifest, indent=2) + "\n").encode()
    rel = "v3/products/%s/releases/%s/manifest.json" % (PID, release_id)
    release_tree.write(os.path.join(www, rel), text)
    return {"productId": PID, "channel": CHANNEL, "releaseId": release_id,
            "releaseSequence": manifest["releaseSequence"], "version": version, "runtimeId": "qt6-win64",
            "manifestUrl": "%s/%s" % (base, rel), "manifestSha256": sha256(text),
            "dataCompatibility": manifest["dataCompatibility"]}


def write_plain(folder, files):
    for path, data in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        if path.endswith(".exe"):
            os.chmod(target, 0o755)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--www", required=True)
    parser.add_argument("--plain", required=True)
    parser.add_argument("--base-url", required=True)
    parser.add_argument("--fake-product", required=True)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--changed", type=int, default=100)
    parser.add_argument("--min-size", type=int, default=4096)
    parser.add_argument("--max-size", type=int, default=262144)
    parser.add_argument("--seed", type=int, default=30)
    parser.add_argument("--latest", choices=["A", "B"], default="A", help="the release latest.json names")
    parser.add_argument("--latest-only", action="store_true",
                        help="only rewrite latest.json of a tree written before (the server keeps serving it)")
    args = parser.parse_args()
    base = args.base_url.rstrip("/")
    latest_rel = os.path.join(args.www, "v3/products/%s/channels/%s/latest.json" % (PID, CHANNEL))
    if args.latest_only:
        with open(os.path.join(args.www, "bench.json")) as f:
            latest = json.load(f)["latest"][args.latest]
        release_tree.write(latest_rel, json.dumps(latest, indent=2) + "\n")
        return

    with open(args.fake_product, "rb") as f:
        fake = f.read()
    a, b, changed = release_files(args, fake)
    objects = {}
    latest = {"A": write_release(args.www, base, "A", a, objects), "B": write_release(args.www, base, "B", b, objects)}
    release_tree.write(latest_rel, json.dumps(latest[args.latest], indent=2) + "\n")

    def url(object_sha):
        return "%s/v3/objects/%s.zip" % (base, object_sha)

    plain_a, plain_b = os.path.join(args.plain, "A"), os.path.join(args.plain, "B")
    for folder in (plain_a, plain_b):
        shutil.rmtree(folder, ignore_errors=True)
    write_plain(plain_a, a)
    # Release A's files carry an older time than the changes written into B: rsync's quick check
    # (size and time) would otherwise take a changed file of the same size written within the
    # same time stamp for unchanged and leave it out of the change.
    for path in a:
        os.utime(os.path.join(plain_a, path), (1700000000, 1700000000))
    shutil.copytree(plain_a, plain_b, copy_function=shutil.copy2)
    write_plain(plain_b, {p: b[p] for p in changed})

    summary = {
        "latest": latest, "changed": changed,
        "changedFileBytes": sum(len(b[p]) for p in changed),
        "changedObjectBytes": sum(objects[sha256(b[p])][1] for p in changed),
        "totalFileBytes": sum(len(d) for d in b.values()),
        # What a plain HTTP client fetches for the same change and for a fresh install of A.
        "changedObjectUrls": sorted({url(objects[sha256(b[p])][0]) for p in changed}),
        "objectUrlsA": sorted({url(objects[sha256(d)][0]) for d in a.values()}),
        "objectBytesA": sum(objects[digest][1] for digest in {sha256(d) for d in a.values()}),
    }
    release_tree.write(os.path.join(args.www, "bench.json"), json.dumps(summary, indent=2) + "\n")


if __name__ == "__main__":
    main()
