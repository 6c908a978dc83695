"""What the end-to-end tests run on: the fixture ROM set and a stand-in ffmpeg."""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def make_roms(directory, *extra):
    """The fixture ROM set in directory; extra goes to make_fixture_roms.py (--omit, --size)."""
    subprocess.run([sys.executable, os.path.join(HERE, "make_fixture_roms.py"), directory, *extra], check=True)


def stand_in_ffmpeg(directory, script):
    """A folder "tools" in directory holding an "ffmpeg" that runs the shell script; answers the
    folder, to put first on a run's PATH."""
    tools = os.path.join(directory, "tools")
    os.mkdir(tools)
    with open(os.path.join(tools, "ffmpeg"), "w") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(os.path.join(tools, "ffmpeg"), 0o755)
    return tools
