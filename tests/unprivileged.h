// Cases that must run as an ordinary user, also when the suite runs as root (as CI runs it): a
// forked child drops to the user "nobody" first. Header only, shared by the tests of every part.
#pragma once
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

struct test_user {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string missing;  // why there is no such user to run as; empty when there is one
};

// Who the unprivileged cases run as: ourselves when we are not root, else "nobody". The files a
// case gives it must be reachable: chown them (and their folder) to uid and gid.
inline test_user unprivileged_user() {
    test_user u;
    if (geteuid() != 0) {
        u.uid = geteuid();
        u.gid = getegid();
        return u;
    }
    struct passwd *pw = getpwnam("nobody");
    if (!pw || pw->pw_uid == 0) {
        u.missing = "running as root, and there is no user \"nobody\" to run the case as";
        return u;
    }
    u.uid = pw->pw_uid;
    u.gid = pw->pw_gid;
    return u;
}

// Runs work() in a child process as u and answers what work answered; a child that cannot become
// u, or that does not come to its end, answers a line saying so. The child ends with _exit, so
// that nothing of the parent's (scratch folders, test reports) is finished twice.
inline std::string run_as(const test_user &u, const std::function<std::string()> &work) {
    int fds[2];
    if (pipe(fds) != 0) return std::string("no pipe: ") + strerror(errno);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return std::string("no child: ") + strerror(errno);
    if (pid == 0) {
        close(fds[0]);
        std::string answer;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(u.gid) != 0 || setuid(u.uid) != 0))
            answer = std::string("cannot become the user: ") + strerror(errno);
        else if (u.uid != 0 && setuid(0) == 0)
            answer = "still root";
        else
            answer = work();
        answer += "\n(end)";
        for (size_t done = 0; done < answer.size();) {
            ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
            if (n <= 0) _exit(1);
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const std::string end = "\n(end)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.size() < end.size() ||
        answer.compare(answer.size() - end.size(), end.size(), end) != 0)
        return "the child did not come to its end (status " + std::to_string(status) + "): " + answer;
    return answer.substr(0, answer.size() - end.size());
}
