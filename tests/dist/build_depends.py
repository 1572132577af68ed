#!/usr/bin/env python3
"""Checks debian/control's build dependencies against what a build used.

    build_depends.py TRACE CONTROL arch|indep

TRACE is `strace -f -qq -s 4096 -e trace=open,openat,execve,clone,clone3,fork,vfork
-o TRACE` over `dpkg-buildpackage -B` (arch) or `-A` (indep). Against
Build-Depends with Build-Depends-Arch or -Indep:

- every program the build runs itself (make, ninja, CMake, the shell, the
  project's own programs and scripts, and dh's build steps run them; what a
  compiler or emscripten runs in turn is that tool's own business) comes from
  an essential or build-essential package, from a package the fields name,
  or from a direct dependency of one (clang's clang-14, python3's
  python3-minimal);
- every installed file named on those programs' command lines (the font
  gzip unpacks, the libraries the linker takes) comes with those packages or
  what they depend on;
- every package the fields name, or a direct dependency of it beyond
  build-essential, owns a file the build opened or ran.

dpkg-depcheck reports the packages a build touched; this tells the programs
the build chose to run from those another tool ran (emscripten runs python3
itself, so python3 in the build's own rules must still be named).
"""

import glob
import os
import re
import subprocess
import sys

# Programs whose children are the build's own steps.
DRIVERS = {
    "sh", "dash", "bash", "make", "gmake", "ninja", "cmake", "ctest", "env", "xargs",
    "dpkg-buildpackage", "rules", "dh", "dh_auto_configure", "dh_auto_build",
    "dh_auto_test", "dh_auto_install", "dh_auto_clean",
}


def package_fields():
    """Each installed package's Depends (names, every alternative), Provides
    and source."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f",
         "${Package}\t${Essential}\t${Source}\t${Pre-Depends}, ${Depends}\t${Provides}\n"],
        check=True, capture_output=True, text=True).stdout
    depends, provides, source, essential = {}, {}, {}, set()
    for line in out.splitlines():
        name, is_essential, origin, wanted, provided = line.split("\t")
        depends[name] = names(wanted)
        source[name] = origin.split(" ")[0] or name
        if is_essential == "yes":
            essential.add(name)
        for virtual in names(provided):
            provides.setdefault(virtual, set()).add(name)
    return depends, provides, source, essential


def names(field):
    """The package names of a relationship field, every alternative, without
    versions, architectures or profiles."""
    found = []
    for alternative in re.split(r"[,|]", field):
        alternative = re.sub(r"\[.*?\]|<.*?>|\(.*?\)", "", alternative).strip()
        if alternative:
            found.append(alternative.split(":")[0])
    return found


def resolve(name, depends, provides):
    """The installed packages a name stands for: itself or its providers."""
    return ({name} if name in depends else set()) | provides.get(name, set())


def closure(start, depends, provides):
    seen, todo = set(), list(start)
    while todo:
        for package in resolve(todo.pop(), depends, provides):
            if package not in seen:
                seen.add(package)
                todo.extend(depends[package])
    return seen


def file_owners():
    owners = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        package = os.path.basename(listing)[:-len(".list")].split(":")[0]
        with open(listing, encoding="utf-8", errors="replace") as files:
            for path in files:
                owners[path.rstrip("\n")] = package
    return owners


def owner(path, owners):
    """The package of a path as named, or as the links it crosses resolve."""
    for candidate in (path, os.path.realpath(path)):
        if candidate in owners:
            return owners[candidate]
    return None


def read_trace(trace):
    """(programs the build ran itself, the absolute paths on their command
    lines, every file opened or ran)."""
    line_pattern = re.compile(r"^(\d+) +(.*)$")
    call_pattern = re.compile(r"^(\w+)\((?:[^\"]*?, )?(?:\"([^\"]*)\")?.*\) += (-?\d+)")
    pending, program, own = {}, {}, {}
    ran, arguments, touched = set(), set(), set()
    with open(trace, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = line_pattern.match(line.rstrip("\n"))
            if not match:
                continue
            pid, text = int(match.group(1)), match.group(2)
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[: -len("<unfinished ...>")]
                continue
            resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", text)
            if resumed:
                text = pending.pop(pid, "") + resumed.group(1)
            call = call_pattern.match(text)
            if not call:
                continue
            name, path, result = call.group(1), call.group(2), int(call.group(3))
            if name in ("clone", "clone3", "fork", "vfork") and result > 0:
                program[result], own[result] = program.get(pid), own.get(pid, True)
            elif name in ("open", "openat") and result >= 0 and path and path.startswith("/"):
                touched.add(path)
            elif name == "execve" and result == 0 and path:
                caller = program.get(pid)
                started_by_build = own.get(pid, True) and (
                    caller is None or os.path.basename(caller) in DRIVERS or not caller.startswith("/usr/"))
                if started_by_build:
                    ran.add(path)
                    argv = re.match(r"^execve\(\"[^\"]*\", \[(.*?)\], ", text)
                    if argv:
                        arguments.update(a for a in re.findall(r'"(/[^"]*)"', argv.group(1))
                                         if os.path.isfile(a))
                touched.add(path)
                program[pid], own[pid] = path, started_by_build
    return ran, arguments, touched


def main():
    trace, control, kind = sys.argv[1:]
    with open(control, encoding="utf-8") as text:
        source_stanza = text.read().split("\n\n")[0]
    fields = {}
    for field, value in re.findall(r"^([\w-]+):((?:.*\n?)(?:^ .*\n?)*)", source_stanza, re.M):
        fields[field] = names(value.replace("\n", " "))
    declared = fields.get("Build-Depends", []) + fields.get(
        "Build-Depends-Arch" if kind == "arch" else "Build-Depends-Indep", [])

    depends, provides, source, essential = package_fields()
    baseline = closure(essential | {"build-essential"}, depends, provides)
    named = set().union(*(resolve(name, depends, provides) for name in declared))
    allowed = named | {dependency for package in named for dependency in
                       set().union(*(resolve(d, depends, provides) for d in depends[package]))}
    owners = file_owners()
    ran, arguments, touched = read_trace(trace)

    faults = []
    for path in sorted(ran):
        package = owner(path, owners)
        if package and package not in baseline and package not in allowed:
            faults.append(f"the build runs {path} (package {package}), which the {kind} build's"
                          " dependencies do not name")
    needed = closure(declared, depends, provides)
    for path in sorted(arguments):
        package = owner(path, owners)
        if package and package not in baseline and package not in needed:
            faults.append(f"the build names {path} (package {package}), which comes with none of"
                          f" the {kind} build's dependencies")
    used = {owner(path, owners) for path in touched} - {None}
    for name in declared:
        packages = resolve(name, depends, provides)
        reached = packages | (
            set().union(*(resolve(d, depends, provides) for p in packages for d in depends[p]))
            - baseline)
        if not used & reached:
            faults.append(f"{name} is named, and the {kind} build uses none of its files")
    for fault in faults:
        print(fault)
    if faults:
        return 1
    tools = sorted({owner(path, owners) for path in ran} - {None} - baseline)
    print(f"{kind} build: {len(ran)} programs of its own, beyond build-essential from"
          f" {' '.join(tools)}; {len(declared)} packages named, each used")
    return 0


if __name__ == "__main__":
    sys.exit(main())
