// Delta jobs: each delta is written by a child process of its own.
//
// The library cannot free a generator, so each delta is generated in a
// child process: whatever the generator keeps goes away with the child, and
// a long run of deltas (a whole product tree) stays at the size of one. Ours
// runs there too, so that its index goes with the child just as quickly.
#include "delta/delta_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "delta/delta_writer.h"
#include "delta/diagnostics.h"

namespace deltaup::delta {

struct DeltaJob {
  pid_t child;
  int channel;  // read end of the child's report
  int fd;       // the temporary file the child writes
  char* temp;
  const char* delta_path;
};

namespace {

bool ReadInfo(int fd, DeltaWriteInfo* info) {
  size_t done = 0;
  char* p = reinterpret_cast<char*>(info);
  while (done < sizeof *info) {
    ssize_t n = read(fd, p + done, sizeof *info - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void EndJob(DeltaJob* job) {
  unlink(job->temp);
  g_free(job->temp);
  close(job->fd);
  delete job;
}

pid_t ForkGenerator(int fd, int report, DeltaGeneratorKind generator, const char* from_path,
                    const char* to_path, const char* delta_path, const char* from_name,
                    const char* to_name) {
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child != 0) return child;
  DeltaWriteInfo found = {};
  bool ok =
      GenerateDeltaInto(fd, generator, from_path, to_path, delta_path, from_name, to_name, &found);
  // The report comes last: all the child printed and wrote is out before it.
  fflush(stderr);
  ok = ok && WriteAll(report, &found, sizeof found);
  _exit(ok ? 0 : 1);
}

// A child that sent no report failed: its end tells how.
void WaitForFailedChild(DeltaJob* job) {
  int status = 0;
  while (waitpid(job->child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    DeltaError("%s: delta generation died with signal %d\n", job->delta_path, WTERMSIG(status));
}

}  // namespace

// Children that reported their delta may still be giving back their
// memory, which takes a while; the caller need not wait for that.
void DeltaJobs::ReapEnding(int options) {
  for (size_t i = ending_children_.size(); i-- > 0;) {
    pid_t reaped;
    while ((reaped = waitpid(ending_children_[i], nullptr, options)) < 0 && errno == EINTR) {
    }
    if (reaped != 0) {
      ending_children_[i] = ending_children_.back();
      ending_children_.pop_back();
    }
  }
}

void DeltaJobs::LeaveToEnd(pid_t child) {
  ending_children_.push_back(child);
  ReapEnding(WNOHANG);
}

DeltaJob* DeltaJobs::Start(const char* from_path, const char* to_path, const char* delta_path,
                           const char* from_name, const char* to_name) {
  // Written beside the target and renamed into place, so that a failed or
  // interrupted run leaves no partial delta behind.
  DeltaJob* job = new DeltaJob{-1, -1, -1, g_strdup_printf("%s.XXXXXX", delta_path), delta_path};
  job->fd = g_mkstemp_full(job->temp, O_RDWR | O_CLOEXEC, 0644);
  if (job->fd < 0) {
    DeltaError("open %s failed: %s\n", delta_path, g_strerror(errno));
    g_free(job->temp);
    delete job;
    return nullptr;
  }
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) {
    DeltaError("pipe failed: %s\n", g_strerror(errno));
    EndJob(job);
    return nullptr;
  }
  job->child = ForkGenerator(job->fd, channel[1], generator_, from_path, to_path, delta_path,
                             from_name, to_name);
  close(channel[1]);
  job->channel = channel[0];
  if (job->child < 0) {
    DeltaError("fork failed: %s\n", g_strerror(errno));
    close(job->channel);
    EndJob(job);
    return nullptr;
  }
  return job;
}

int DeltaJobs::Finish(DeltaJob* job, DeltaWriteInfo* info) {
  DeltaWriteInfo found = {};
  // A whole report is sent only after the whole delta was written.
  bool ok = ReadInfo(job->channel, &found);
  close(job->channel);
  if (ok)
    LeaveToEnd(job->child);
  else
    WaitForFailedChild(job);
  struct stat st;
  if (ok && fstat(job->fd, &st) == 0) found.delta_length = static_cast<uint32_t>(st.st_size);
  if (ok && rename(job->temp, job->delta_path) != 0) {
    DeltaError("rename %s failed: %s\n", job->delta_path, g_strerror(errno));
    ok = false;
  }
  EndJob(job);  // unlinks the temporary name, which is gone after a rename
  if (ok && info != nullptr) *info = found;
  return ok ? 0 : -1;
}

int DeltaJobs::WaitForAny(DeltaJob* const* jobs, size_t count) {
  // A child's report arrives, or its end closes the channel, when its
  // generation is over.
  std::vector<pollfd> channels(count);
  for (size_t i = 0; i < count; ++i) channels[i] = {jobs[i]->channel, POLLIN, 0};
  int result;
  while ((result = poll(channels.data(), count, -1)) < 0 && errno == EINTR) {
  }
  if (result < 0) DeltaError("poll failed: %s\n", g_strerror(errno));
  int ready = -1;
  for (size_t i = 0; result > 0 && ready < 0 && i < count; ++i) {
    if (channels[i].revents != 0) ready = static_cast<int>(i);
  }
  return ready;
}

int WriteDeltaPatch(const char* from_path, const char* to_path, const char* delta_path,
                    const char* from_name, const char* to_name, DeltaWriteInfo* info,
                    DeltaGeneratorKind generator) {
  DeltaJobs jobs(generator);
  DeltaJob* job = jobs.Start(from_path, to_path, delta_path, from_name, to_name);
  return job == nullptr ? -1 : jobs.Finish(job, info);
}

}  // namespace deltaup::delta
