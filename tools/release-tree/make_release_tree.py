#!/usr/bin/env python3
"""Writes a complete update-server tree into one folder, to be served as it is by the fixture
server (tests) or nginx (demo). Every digest and size in it is real.

Layout below --out (URLs in the documents begin with --base-url):

    catalog.json, catalog-test.json           product catalogue per channel (index.json: the stable one)
    launcher/<channel>/manifest.json          launcher manifest (schema 2) and its package
    launcher/<channel>/launcher-<version>.zip
    v3/products/<id>/channels.json            the product's release channels
    v3/products/<id>/channels/<ch>/latest.json
    v3/products/<id>/releases/<releaseId>/manifest.json   schema v3 manifest
    v3/objects/<sha256>.zip                   file objects: a zip with the single entry "payload"
    products/<v2 id>/manifest.json            a schema v2 product (test/manifest.json: the test channel's):
    products/<v2 id>/packages/*.zip           full packages of A and B, update package A -> B

The schema v3 product (--product, default "human") has two releases, A and B (--versions). Between
them one file is unchanged, two change (the product executable and a data file), one is added and
one removed; two runtime plug-ins share one object; resources/db/users.db is user data
("installOnly"). Release B may carry another runtime that replaces A's (--runtime-b). Further schema v3
products (--more-v3) get the same two releases, without faults. The launcher package of a channel
carries --launcher-version unless --launcher-channel-versions names another for it.

Product executables are copies of the compiled fake product (--fake-product) with the release's
version stamp, and for B the self-check marker and a self-check answer (--self-check-b); what they
do when started may be set for all of them (--product-behaviour, e.g. run_ms=forever).

Faults (--fault, repeatable), all applied to the release a channel's latest.json names:
    wrong-manifest-digest   latest.json gives a digest that is not the manifest's
    missing-object          the object of the changed data file is not on the server
    wrong-object-digest     that object's bytes differ from its digest in the manifest
    wrong-payload-digest    that file's digest in the manifest is not the one of its bytes (object intact)
    truncated-latest        latest.json is cut off in the middle
    unsafe-path             the manifest lists "../outside.dll"
    case-duplicate          the manifest lists "Runtime.dll" beside "runtime.dll"
    unknown-runtime         the release's runtime is not for "windows-x64" and has another id

A summary of what was written (versions, URLs, digests, object paths per file) goes to
<out>/tree.json for the tests.
"""

import argparse
import hashlib
import io
import json
import os
import shutil
import sys
import zipfile

STAMP_PREFIX = b"QUORENTIX_FILE_VERSION:"
STAMP_ROOM = 23
MARKER = b"QUORENTIX_SELF_CHECK_V1"
FIXED_TIME = (2026, 12, 1, 0, 0, 0)
PLATFORM = "windows-x64"
PRODUCT_NAMES = {"human": "QUORENTIX HUMAN KT", "dog": "QUORENTIX DOG ZEV", "horse": "QUORENTIX HORSE ZEV"}


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def stamped(binary, version, marker=False, behaviour=None, room=STAMP_ROOM):
    """A copy of a compiled program with another version stamp (and the marker, a behaviour).
    The fake product leaves STAMP_ROOM bytes for the text; other programs (room=None) only the
    length of their own version, so the new one must not be longer."""
    at = binary.find(STAMP_PREFIX)
    start = at + len(STAMP_PREFIX)
    if room is None and at >= 0:
        room = binary.index(b"\0", start) - start
    if at < 0 or len(version) > room:
        sys.exit("cannot stamp %s" % version)
    field = version.encode().ljust(room, b"\0")
    data = binary[:start] + field + binary[start + room:]
    if marker:
        data += MARKER
    if behaviour:
        data += b"QFAKE_BEHAVIOUR{" + ";".join("%s=%s" % kv for kv in sorted(behaviour.items())).encode() + b"}"
    return data


def zip_bytes(entries):
    """A zip with fixed times, so that equal contents give equal digests on every run."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100000 | mode) << 16
            info.create_system = 3
            z.writestr(info, data)
    return out.getvalue()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    tmp = path + ".writing"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_json(path, doc):
    write(path, json.dumps(doc, indent=2, ensure_ascii=False) + "\n")


class Tree:
    def __init__(self, out, base_url):
        self.out = out
        self.base = base_url.rstrip("/")

    def url(self, rel):
        return self.base + "/" + rel

    def path(self, rel):
        return os.path.join(self.out, rel)


def product_files(fake, version, release, self_check, label="", behaviour=None):
    """The files of one release of a schema v3 product: path -> (bytes, policy, mode)."""
    exe_behaviour = dict(behaviour or {})
    if self_check != "none":
        exe_behaviour["self_check"] = self_check
    exe = stamped(fake, version, marker=(self_check != "none"), behaviour=exe_behaviour)
    plugin = b"shared plug-in bytes\n" * 64
    files = {
        "vozurevozev.exe": (exe, "managed", 0o755),
        "runtime.dll": (b"runtime library, the same in every release\n" * 32, "managed", 0o644),
        "platforms/qwindows.dll": (plugin, "managed", 0o644),
        "imageformats/qjpeg.dll": (plugin, "managed", 0o644),
        "resources/strings.dat": (("strings of %srelease %s\n" % (label, release)).encode() * 50, "managed", 0o644),
        "resources/db/users.db": (b"fresh users database\n", "installOnly", 0o644),
    }
    if release == "A":
        files["legacy.dll"] = (b"a library that release B drops\n", "managed", 0o644)
    else:
        files["resources/textures.dat"] = (b"textures, new in release B\n" * 20, "managed", 0o644)
    return files


def users_db_id(args, pid):
    return args.users_db_id if pid == args.product else pid + "-usersdb-v1"


def write_v3_release(tree, args, fake, release, version, sequence, channel, runtime_id, replaces, faults, summary,
                     pid=None):
    pid = pid or args.product
    release_id = "%s-%s-%s" % (pid, channel, version)
    self_check = args.self_check_b if release == "B" else args.self_check_a
    files = product_files(fake, version, release, self_check, "" if pid == args.product else pid + " ",
                          args.product_behaviour)
    entries = []
    objects = {}
    for path in sorted(files):
        data, policy, mode = files[path]
        archive = zip_bytes([("payload", data, mode)])
        digest = sha256(archive)
        rel = "v3/objects/%s.zip" % digest
        objects[path] = rel
        if not os.path.exists(tree.path(rel)):
            write(tree.path(rel), archive)
        entries.append({
            "path": path, "policy": policy, "sha256": sha256(data), "size": len(data),
            "archive": {"format": "zip", "entry": "payload", "url": tree.url(rel), "sha256": digest,
                        "size": len(archive)},
        })
    if "wrong-payload-digest" in faults:
        entry = next(e for e in entries if e["path"] == "resources/strings.dat")
        entry["sha256"] = sha256(files["resources/strings.dat"][0] + b"x")
    if "unsafe-path" in faults:
        entries.append(dict(entries[0], path="../outside.dll"))
    if "case-duplicate" in faults:
        twin = next(e for e in entries if e["path"] == "runtime.dll")
        entries.append(dict(twin, path="Runtime.dll"))
    platform = PLATFORM
    if "unknown-runtime" in faults:
        platform, runtime_id = "linux-arm64", "rt-unknown"
    manifest = {
        "schemaVersion": 3, "productId": pid, "folderName": "Quorentix " + pid.capitalize(), "channel": channel,
        "version": version, "releaseId": release_id, "releaseSequence": sequence,
        "publishedAt": "2026-12-01T10:00:00Z", "releaseNotes": "Release %s" % release,
        "dataCompatibility": {"usersDbCompatibilityId": users_db_id(args, pid)},
        "runtimes": [{"runtimeId": runtime_id, "platform": platform, "replacesRuntimeIds": replaces,
                      "files": entries}],
    }
    manifest_text = (json.dumps(manifest, indent=2) + "\n").encode()
    manifest_rel = "v3/products/%s/releases/%s/manifest.json" % (pid, release_id)
    write(tree.path(manifest_rel), manifest_text)
    info = {
        "version": version, "releaseId": release_id, "releaseSequence": sequence, "runtimeId": runtime_id,
        "manifestUrl": tree.url(manifest_rel), "manifestPath": "/" + manifest_rel,
        "manifestSha256": sha256(manifest_text),
        "files": {p: {"sha256": sha256(files[p][0]), "size": len(files[p][0]), "policy": files[p][1],
                      "objectPath": "/" + objects[p]} for p in files},
    }
    if pid == args.product:
        summary.setdefault("releases", {}).setdefault(channel, {})[release] = info
    else:
        summary.setdefault("more", {}).setdefault(pid, {}).setdefault(channel, {})[release] = info
    return info


def apply_object_faults(tree, info, faults):
    target = info["files"]["resources/strings.dat"]["objectPath"].lstrip("/")
    if "missing-object" in faults:
        os.remove(tree.path(target))
    if "wrong-object-digest" in faults:
        with open(tree.path(target), "r+b") as f:
            data = bytearray(f.read())
            data[len(data) // 2] ^= 0xFF
            f.seek(0)
            f.write(data)


def write_latest(tree, args, channel, info, faults, pid=None):
    pid = pid or args.product
    doc = {
        "productId": pid, "channel": channel, "releaseId": info["releaseId"],
        "releaseSequence": info["releaseSequence"], "version": info["version"], "runtimeId": info["runtimeId"],
        "manifestUrl": info["manifestUrl"], "manifestSha256": info["manifestSha256"],
        "dataCompatibility": {"usersDbCompatibilityId": users_db_id(args, pid)},
    }
    if "wrong-manifest-digest" in faults:
        doc["manifestSha256"] = sha256(b"not the manifest")
    text = json.dumps(doc, indent=2) + "\n"
    if "truncated-latest" in faults:
        text = text[: len(text) // 2]
    rel = "v3/products/%s/channels/%s/latest.json" % (pid, channel)
    write(tree.path(rel), text)
    return rel


def write_v3_channels(tree, args, fake, pid, channels, latest_of, faults, summary):
    """Releases A and B of a schema v3 product on every channel and each channel's latest.json;
    returns the entries of the product's channels.json."""
    runtime_b = args.runtime_b or args.runtime_a
    replaces_b = [args.runtime_a] if runtime_b != args.runtime_a else []
    channel_docs = []
    for index, channel in enumerate(channels):
        va, vb = args.versions
        base_seq = 100 * (index + 1)
        wanted = latest_of.get(channel, "B")
        # Faults touch only the release that latest.json names.
        infos = {}
        for release, version, seq, runtime, replaces in (("A", va, base_seq + 1, args.runtime_a, []),
                                                         ("B", vb, base_seq + 2, runtime_b, replaces_b)):
            infos[release] = write_v3_release(tree, args, fake, release, version, seq, channel, runtime, replaces,
                                              faults if release == wanted else [], summary, pid)
        latest_rel = write_latest(tree, args, channel, infos[wanted], faults, pid)
        if pid == args.product:
            summary["latest"][channel] = {"release": wanted, "url": tree.url(latest_rel), "path": "/" + latest_rel}
        channel_docs.append({"id": channel, "type": "release", "name": channel.capitalize(), "status": "active",
                             "latestUrl": tree.url(latest_rel), "version": infos[wanted]["version"],
                             "runtimeId": infos[wanted]["runtimeId"], "availableForNewInstalls": True,
                             "availableForSwitch": True})
    return channel_docs


def write_v2_product(tree, args, fake, channels, latest_of, summary):
    """A schema v2 product. A channel whose latest is A offers a full package of A; one whose latest
    is B a full package of B and an update package A -> B with a delete list. The catalogue names
    the stable manifest (catalog.json) and the test one (catalog-test.json); there is no schema v3
    release of it, so the updater takes the v2 path."""
    pid = args.v2_product
    va, vb = args.versions

    def exe(version):
        return stamped(fake, version, behaviour=args.product_behaviour)

    def strings(release):
        return ("resources/strings.dat", ("v2 models of %s\n" % release).encode() * 40, 0o644)

    users_db = ("resources/db/users.db", b"fresh users database\n", 0o644)
    packages_of = {}
    for release, version in (("A", va), ("B", vb)):
        entries = [("vozurevozev.exe", exe(version), 0o755), strings(release), users_db]
        if release == "A":
            entries.append(("legacy.dll", b"a library that release B drops\n", 0o644))
        name = "%s-%s-full.zip" % (pid, version)
        packages = [("full", name, entries, None)]
        if release == "B":
            packages.append(("update", "%s-%s-to-%s.zip" % (pid, va, vb),
                             [("vozurevozev.exe", exe(vb), 0o755), strings("B")], va))
        written = []
        for kind, name, entries, from_version in packages:
            data = zip_bytes(entries)
            rel = "products/%s/packages/%s" % (pid, name)
            write(tree.path(rel), data)
            package = {"platform": PLATFORM, "kind": kind, "format": "zip", "url": tree.url(rel),
                       "sha256": sha256(data), "size": len(data), "toVersion": version}
            if from_version:
                package["fromVersion"] = from_version
                package["delete"] = ["legacy.dll"]
            written.append(package)
        packages_of[release] = (version, written)

    for channel in channels or ["stable"]:
        version, packages = packages_of[latest_of.get(channel, "B")]
        manifest = {"schemaVersion": 2, "productId": pid, "folderName": "Quorentix " + pid.capitalize(),
                    "version": version, "dataPreserve": ["resources/db/users.db"],
                    "runtimes": [{"runtimeId": args.runtime_a, "packages": packages}]}
        manifest_rel = "products/%s/%smanifest.json" % (pid, "" if channel == "stable" else channel + "/")
        write_json(tree.path(manifest_rel), manifest)
        if channel == (channels or ["stable"])[0]:
            summary["v2"] = {"productId": pid, "manifestUrl": tree.url("products/%s/manifest.json" % pid),
                             "version": version, "packages": packages}


def write_launcher(tree, args, channel, summary):
    version = args.launcher_channel_versions.get(channel, args.launcher_version)
    entries = []
    for name, path in (("launcher.exe", args.launcher), ("updater.exe", args.updater)):
        if path:
            with open(path, "rb") as f:
                entries.append((name, stamped(f.read(), version, room=None), 0o755))
    if not entries:
        return
    data = zip_bytes(entries)
    rel = "launcher/%s/launcher-%s.zip" % (channel, version)
    write(tree.path(rel), data)
    manifest = {"schemaVersion": 2, "productId": "launcher", "version": version,
                "runtimes": [{"runtimeId": args.runtime_a, "packages": [
                    {"platform": PLATFORM, "kind": "full", "format": "zip", "url": tree.url(rel),
                     "sha256": sha256(data), "size": len(data)}]}]}
    write_json(tree.path("launcher/%s/manifest.json" % channel), manifest)
    summary.setdefault("launcher", {})[channel] = tree.url("launcher/%s/manifest.json" % channel)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="folder to write (created; emptied first)")
    parser.add_argument("--base-url", required=True, help="the server address the documents name")
    parser.add_argument("--fake-product", required=True, help="the compiled fake product")
    parser.add_argument("--launcher", help="the built launcher.exe (for the launcher package)")
    parser.add_argument("--updater", help="the built updater.exe (for the launcher package)")
    parser.add_argument("--launcher-version", default="1.0.1.96")
    parser.add_argument("--launcher-channel-versions", default="",
                        help="launcher version per channel, ch=version,...; others get --launcher-version")
    parser.add_argument("--product", default="human", help="the schema v3 product")
    parser.add_argument("--v2-product", default="dog", help="the schema v2 product")
    parser.add_argument("--more-v3", default="", help="further schema v3 products (id,...), without faults")
    parser.add_argument("--versions", default="1.0.0.1,1.0.0.2", help="versions of releases A and B")
    parser.add_argument("--channels", default="stable,test", help="channels to publish")
    parser.add_argument("--latest", default="B", help="release each latest.json names: A or B, or ch=A,ch=B")
    parser.add_argument("--runtime-a", default="qt6-win64")
    parser.add_argument("--runtime-b", help="runtime of release B (replaces A's); default: A's")
    parser.add_argument("--users-db-id", default="human-usersdb-v1")
    parser.add_argument("--self-check-a", default="pass", choices=["pass", "fail", "hang", "none"])
    parser.add_argument("--self-check-b", default="pass", choices=["pass", "fail", "hang", "none"])
    parser.add_argument("--product-behaviour", default="",
                        help="what the products' executables do when started, as the fake product's trailer "
                             "takes it: key=value,... (e.g. run_ms=forever)")
    parser.add_argument("--fault", action="append", default=[],
                        choices=["wrong-manifest-digest", "missing-object", "wrong-object-digest", "wrong-payload-digest",
                                 "truncated-latest", "unsafe-path", "case-duplicate", "unknown-runtime"])
    args = parser.parse_args()
    args.versions = args.versions.split(",")
    if len(args.versions) != 2:
        sys.exit("--versions needs two versions")
    channels = [c for c in args.channels.split(",") if c]
    args.more_v3 = [p for p in args.more_v3.split(",") if p]
    args.product_behaviour = dict(item.split("=", 1) for item in args.product_behaviour.split(",") if "=" in item)
    args.launcher_channel_versions = dict(item.split("=", 1) for item in args.launcher_channel_versions.split(",")
                                          if "=" in item)
    latest_of = {c: "B" for c in channels}
    for item in args.latest.split(","):
        if "=" in item:
            c, r = item.split("=", 1)
            latest_of[c] = r
        else:
            latest_of = {c: item for c in channels}

    with open(args.fake_product, "rb") as f:
        fake = f.read()
    if os.path.isdir(args.out):
        for name in os.listdir(args.out):
            p = os.path.join(args.out, name)
            shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.remove(p)
    os.makedirs(args.out, exist_ok=True)
    tree = Tree(args.out, args.base_url)
    summary = {"baseUrl": tree.base, "product": args.product, "channels": channels, "latest": {}}

    runtime_b = args.runtime_b or args.runtime_a
    replaces_b = [args.runtime_a] if runtime_b != args.runtime_a else []
    channel_docs = write_v3_channels(tree, args, fake, args.product, channels, latest_of, args.fault, summary)
    for channel in channels:
        write_launcher(tree, args, channel, summary)
    # Object faults last, once per object: an object may be shared by the releases of several channels.
    damaged = set()
    for channel in channels:
        info = summary["releases"][channel][latest_of.get(channel, "B")]
        target = info["files"]["resources/strings.dat"]["objectPath"]
        if target not in damaged:
            damaged.add(target)
            apply_object_faults(tree, info, args.fault)
    write_json(tree.path("v3/products/%s/channels.json" % args.product),
               {"defaultChannelId": channels[0] if channels else "stable", "channels": channel_docs})
    # Further schema v3 products: the same two releases, without faults.
    for pid in args.more_v3:
        docs = write_v3_channels(tree, args, fake, pid, channels, latest_of, [], summary)
        write_json(tree.path("v3/products/%s/channels.json" % pid),
                   {"defaultChannelId": channels[0] if channels else "stable", "channels": docs})

    write_v2_product(tree, args, fake, channels, latest_of, summary)
    for catalog, test in (("catalog.json", False), ("catalog-test.json", True)):
        products = []
        listed = [(args.product, "blue"), (args.v2_product, "green")]
        listed += [(pid, "purple") for pid in args.more_v3]
        for pid, accent in listed:
            manifest = "products/%s/%smanifest.json" % (pid, "test/" if test else "")
            # The names and description keys of the launcher's built-in catalogue, which the
            # launcher shows until this catalogue arrives.
            products.append({"id": pid, "displayName": PRODUCT_NAMES.get(pid, pid.capitalize()),
                             "manifestUrl": tree.url(manifest), "accent": accent,
                             "descriptionKey": "productDesc_" + pid, "platforms": [PLATFORM]})
        write_json(tree.path(catalog), {"products": products})
        if not test:
            # The launcher's reachability probe asks for the index first: the stable catalogue.
            write_json(tree.path("index.json"), {"products": products})
    write_json(tree.path("tree.json"), summary)


if __name__ == "__main__":
    main()
