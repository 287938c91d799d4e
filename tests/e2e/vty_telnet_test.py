#!/usr/bin/python3
"""A module's terminal server driven by the inetutils telnet client.

Run inside a private network namespace (tests/support/sandbox-run):
    vty_telnet_test.py BUILD_DIR
Starts tests/vty_peer on a port of the namespace's loopback and talks to it
through telnet under pexpect: negotiation and window size, Enter, prompts,
completion, help, paging, history, line passwords, local users and
time-outs.
"""
import os
import shutil
import subprocess
import sys

try:
    import pexpect
except ImportError:
    print("skipped: python3-pexpect is missing")
    sys.exit(77)

PORT = 2601
PROMPT = "router#"
STEP = 5  # seconds any one answer may take


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def start_peer(build):
    peer = subprocess.Popen(
        [os.path.join(build, "tests", "vty_peer"), "--port", str(PORT), "--login-timeout", "3",
         "--fail-delay", "200"],
        stdout=subprocess.PIPE, text=True)
    line = peer.stdout.readline()
    check(line == "listening %d\n" % PORT, "peer announced %r" % line)
    return peer


def telnet(rows=40, cols=300):
    t = pexpect.spawn("telnet 127.0.0.1 %d" % PORT, dimensions=(rows, cols), encoding="latin-1",
                      timeout=STEP)
    return t


def command(t, line, prompt=PROMPT):
    t.sendline(line)
    t.expect_exact(prompt)
    return t.before


def test_session(build):
    t = telnet(rows=40, cols=300)
    t.expect_exact(PROMPT)
    # NAWS: 300 columns go as 1 44 on the wire and the width is the low byte
    out = command(t, "show test-terminal")
    check("width 44 height 40 lines -1" in out, "window size: %r" % out)
    # Enter arrives as CR NUL: the command runs once
    out = command(t, "show privilege")
    check(out.count("Current privilege level is 16") == 1, "one run: %r" % out)
    # prompts of the modes
    command(t, "configure terminal", "router(config)#")
    command(t, "line vty", "router(config-line)#")
    command(t, "end", PROMPT)
    # completion: the line is shown again and the unique word finished with
    # a blank
    t.send("show privi\t")
    t.expect_exact(PROMPT + "show privi")
    t.expect_exact("privilege ")
    t.send("\r")
    t.expect_exact("Current privilege level is 16")
    t.expect_exact(PROMPT)
    # help lists what may follow
    t.send("show ?")
    t.expect_exact("history")
    t.expect_exact("privilege")
    t.expect_exact(PROMPT + "show ")
    t.send("\x15\r")
    t.expect_exact(PROMPT)
    # history: the arrow up brings back the last line
    command(t, "show test-terminal")
    t.send("\x1b[A")
    t.expect_exact("show test-terminal")
    t.send("\r")
    t.expect_exact("width 44")
    t.expect_exact(PROMPT)
    t.sendline("exit")
    t.expect(pexpect.EOF)


def test_paging():
    t = telnet(rows=10, cols=80)
    t.expect_exact(PROMPT)
    t.sendline("show test-report 30")
    t.expect_exact(" --More-- ")
    check("report line        8 " in t.before and "report line        9 " not in t.before,
          "first page: %r" % t.before)
    t.send(" ")
    t.expect_exact(" --More-- ")
    check("report line       17 " in t.before, "second page: %r" % t.before)
    t.send("q")
    t.expect_exact(PROMPT)
    check("report line       30" not in t.before, "stopped: %r" % t.before)
    # terminal length 0: the whole report at once
    command(t, "terminal length 0")
    out = command(t, "show test-report 30")
    check("report line       30" in out and "More" not in out, "unpaged: %r" % out)
    t.sendline("exit")
    t.expect(pexpect.EOF)


def test_password_and_timeouts():
    t = telnet()
    t.expect_exact(PROMPT)
    command(t, "configure terminal", "router(config)#")
    command(t, "password secret", "router(config)#")
    command(t, "enable password boss", "router(config)#")
    command(t, "line vty", "router(config-line)#")
    command(t, "login", "router(config-line)#")
    command(t, "exec-timeout 0 2", "router(config-line)#")
    command(t, "end")
    t.sendline("exit")
    t.expect(pexpect.EOF)

    # the line password is asked for now, and a wrong one costs a pause
    t = telnet()
    t.expect_exact("User Access Verification")
    t.expect_exact("Password:")
    t.sendline("wrong")
    t.expect_exact("Password:")
    t.sendline("secret")
    t.expect_exact("router>")
    t.sendline("enable")
    t.expect_exact("Password:")
    t.sendline("boss")
    t.expect_exact(PROMPT)
    # idle past the exec time-out
    t.expect_exact("Vty connection is timed out.", timeout=STEP)
    t.expect(pexpect.EOF)

    # nobody logs in: the login timer ends the session
    t = telnet()
    t.expect_exact("Password:")
    t.expect_exact("Vty connection is timed out.", timeout=STEP)
    t.expect(pexpect.EOF)

    # three wrong passwords end it at once
    t = telnet()
    t.expect_exact("Password:")
    for word in ("a", "b"):
        t.sendline(word)
        t.expect_exact("Password:")
    t.sendline("c")
    t.expect_exact("% Bad passwords, too many failures!")
    t.expect(pexpect.EOF)

    # local users instead of the line password
    t = telnet()
    t.expect_exact("Password:")
    t.sendline("secret")
    t.expect_exact("router>")
    t.sendline("enable")
    t.expect_exact("Password:")
    t.sendline("boss")
    t.expect_exact(PROMPT)
    command(t, "configure terminal", "router(config)#")
    command(t, "username alice password wonder", "router(config)#")
    command(t, "line vty", "router(config-line)#")
    command(t, "login local", "router(config-line)#")
    command(t, "end")
    t.sendline("exit")
    t.expect(pexpect.EOF)
    t = telnet()
    t.expect_exact("Username: ")
    t.sendline("alice")
    t.expect_exact("Password:")
    t.sendline("wonder")
    t.expect_exact("router>")
    t.sendline("exit")
    t.expect(pexpect.EOF)


def main():
    build = sys.argv[1]
    if shutil.which("telnet") is None:
        print("skipped: telnet is missing")
        return 77
    peer = start_peer(build)
    try:
        for test in (lambda: test_session(build), test_paging, test_password_and_timeouts):
            test()
    except (Failure, pexpect.ExceptionPexpect) as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        peer.terminate()
        rc = peer.wait(timeout=STEP)
    if rc != 0:
        print("FAILED: peer exited %d" % rc)
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
