#!/usr/bin/env python3
"""Runs scripts/check-layers on small generated trees: a clean one must pass; one tree per rule,
each with one planted violation, must fail and name the planted file and line."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

CLEAN = {
    "platform/window/Window.cpp": '#include <SDL2/SDL.h>\n#include "platform/window/Window.h"\n',
    "platform/window/Pump.cpp": '#include "platform/window/sdl/EventTranslate.h"\n',
    "platform/base/Files.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n",
    "Kernel/core/RV_Log.cpp": '#include <cstdio>\n#include <vector>\n#include "platform/base/Files.h"\n'
                              "// CRV_GameMainFrame used to own the log; a comment may say so.\n"
                              'const char* kText = "CRV_Application";\n',
    "Kernel/scene/RV_FrameHost.h": "#pragma once\n#include <cstdint>\nclass CRV_FrameHost;\n",
    "game/RV_GameMainFrame.cpp": '#include <string>\n#include "Kernel/scene/RV_FrameHost.h"\n'
                                 "class CRV_GameMainFrame;\n",
    "content/Writer.cpp": '#include <map>\n#include "Kernel/resource/RV_NameServer.h"\n'
                          '#include "platform/base/Files.h"\n',
    "tools/converter/Decoder.cpp": '#include <vorbis/vorbisfile.h>\n#include <gtk/gtk.h>\n'
                                   '#include "tools/converter/Decoder.h"\n',
    # Not layered code: tests may include anything.
    "tests/game/Frame_test.cpp": '#include <SDL2/SDL.h>\n#include "game/RV_GameMainFrame.h"\n',
    # A folder's own tests may include its private headers.
    "tests/platform/window/Translate_test.cpp": '#include "platform/window/sdl/EventTranslate.h"\n',
}

# (rule, file, text, line of the violation)
PLANTED = [
    ("system header in the kernel", "Kernel/core/RV_Timer.cpp",
     "#include <cstdint>\n#include <unistd.h>\n", 2),
    ("third-party header in the game", "game/RV_GameWindow.cpp",
     "#include <vector>\n\n#  include <SDL2/SDL_events.h>\n", 3),
    ("third-party header in the content builder", "content/Fonts.cpp",
     "#include <ft2build.h>\n", 1),
    ("the kernel includes the game", "Kernel/sound/RV_SoundServer.cpp",
     '#include "Kernel/sound/RV_SoundServer.h"\n#include "game/RV_GameMainFrame.h"\n', 2),
    ("the kernel names a game class", "Kernel/resource/RV_IOManager.h",
     "#pragma once\n\nclass CRV_IOManager {\n    CRV_GameMainFrame* m_pFrame;\n};\n", 4),
    ("platform includes the kernel", "platform/audio/Mixer.cpp",
     '#include "platform/audio/Mixer.h"\n#include "Kernel/core/RV_Log.h"\n', 2),
    ("platform includes the content builder", "platform/render/Image.h",
     '#pragma once\n#include "content/DrawWriters.h"\n', 2),
    ("the converter includes the platform", "tools/converter/Worker.cpp",
     '#include "tools/converter/Worker.h"\n#include "platform/base/Cp1251.h"\n', 2),
    ("the converter includes test code", "tools/converter/Worker.cpp",
     '#include "tools/converter/Worker.h"\n#include "tests/converter/Support.h"\n', 2),
    ("a game test includes the private event translator", "tests/game/Frame_test.cpp",
     '#include "game/RV_GameMainFrame.h"\n#include "platform/window/sdl/EventTranslate.h"\n', 2),
    ("the game includes the private event translator", "game/RV_SdlSystem.cpp",
     '#include <memory>\n#include "platform/window/sdl/EventTranslate.h"\n', 2),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="velmorin-layers-") as tmp:
        clean = os.path.join(tmp, "clean")
        write_tree(clean, CLEAN)
        r = run(clean)
        if r.returncode != 0:
            failures.append(f"clean tree: expected success, got {r.returncode}:\n{r.stderr}")
        for i, (rule, rel, text, line) in enumerate(PLANTED):
            root = os.path.join(tmp, f"planted{i}")
            write_tree(root, {**CLEAN, rel: text})
            r = run(root)
            where = f"{rel}:{line}:"
            if r.returncode == 0:
                failures.append(f"{rule}: expected failure, the check passed")
            elif where not in r.stderr or len(r.stderr.strip().splitlines()) != 2:
                failures.append(f"{rule}: expected one problem at {where}, got:\n{r.stderr}")
            else:
                print(f"{rule}: {r.stderr.splitlines()[0]}")
    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
