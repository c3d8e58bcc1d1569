// arcv/writing/ordered_writer: the pool of compressing workers and the writer that takes their
// packed bytes in member order.
#include "arcv/writing/ordered_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack/archive_stream.h"
#include "pack/encoder.h"
#include "arcv/writing/inputs.h"
#include "arcv/shared/volume_names.h"
#include "arcv/shared/worker_pool.h"
#include "arcv/terminal/member_names.h"

namespace arcv {
namespace {

constexpr std::size_t MaxVolumes = 99;
constexpr std::size_t CopyChunk = std::size_t{256} * 1024;  // stored bytes read at once
// Input bytes a worker hands its encoder at once: small, as every worker holds two copies.
constexpr std::size_t EncodeChunk = std::size_t{64} * 1024;
// Packed bytes that members ahead of the one being written may hold between them; a worker
// whose member is not the next to be written waits while they are more.
constexpr std::size_t WaitingBudget = std::size_t{16} * 1024 * 1024;
// Members started ahead of the one being written, per worker: enough that the others keep
// busy while one large member is compressed (what they finish waits within the budget).
constexpr std::size_t WindowPerWorker = 64;
constexpr auto PollInterval = std::chrono::milliseconds(50);  // the writer's look at progress and signals
// Archive bytes gathered before they go to the file in one write: small members would
// otherwise cost the writer three writes each.
constexpr std::size_t WriteBehindLimit = std::size_t{1} << 20;

// Reads all of into from the descriptor. errorCode: errno, or 0 when the file ended early.
bool ReadExactly(int descriptor, std::span<std::uint8_t> into, int& errorCode) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = read(descriptor, into.data() + done, into.size() - done);
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    if (got <= 0) {
      errorCode = got < 0 ? errno : 0;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

std::string ReadFailureText(int errorCode) {
  return errorCode == 0 ? std::string("the file became shorter while it was read") : std::strerror(errorCode);
}

// ---- the workers

enum class JobState : std::uint8_t {
  Running,
  Packed,      // every packed byte is in chunks (or was taken)
  NotSmaller,  // compressing saved too little (pack::StoredFrom): stored instead
  ReadFailed,
  Stopped,
};

struct Job {
  std::size_t member = SIZE_MAX;
  JobState state = JobState::Running;
  std::vector<std::vector<std::uint8_t>> chunks;  // packed bytes not yet taken by the writer
  int errorCode = 0;
};

// The members to compress and what the workers share with the writer, under pool.mutex; the
// workers are woken when the head moved, packed bytes were taken, or to stop.
struct CompressQueue {
  const InputList* inputs = nullptr;
  pack::Parse parse = pack::Parse::Best;
  WorkerPool pool;
  std::condition_variable forWriter;  // the head member has new packed bytes or ended
  std::vector<Job> ring;              // member m in ring[m % size]
  std::size_t head = 0;               // the member being written
  std::size_t next = 0;               // the next member to start
  std::size_t waiting = 0;            // packed bytes in chunks
  // Workers asleep because the window is full, and because the budget is spent. A worker that
  // finds the window full sleeps until a quarter of it is free again, so that the writer wakes
  // the workers once in many members rather than for each.
  unsigned windowSleepers = 0;
  unsigned budgetSleepers = 0;
  std::atomic<std::uint64_t> compressed{0};  // input bytes compressed
};

// A quarter of the window is free: a worker asleep on a full window may start again.
bool RoomAfterSleep(const CompressQueue& queue) {
  return queue.next + queue.ring.size() / 4 < queue.head + queue.ring.size();
}

// Where a member's packed bytes go as the encoder makes them; false stops the member.
using PackedSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

// Compresses the member's input into `deliver`, counting the bytes compressed in the queue.
// errorCode: how a read failed.
JobState Compress(CompressQueue& queue, std::size_t member, int& errorCode, const PackedSink& deliver) {
  const InputFile input = InputAt(*queue.inputs, member);
  const int descriptor = open(input.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    errorCode = errno;
    return JobState::ReadFailed;
  }
  if (input.size == 0) {  // an empty member has no packed bytes
    close(descriptor);
    return JobState::Packed;
  }
  std::uint64_t fed = 0;      // bytes given to the encoder and compressed by now
  std::uint64_t pending = 0;  // bytes given last, compressed once it asks for more
  std::uint64_t packed = 0;
  bool notSmaller = false;
  bool readFailed = false;
  pack::StreamIo io;
  io.chunk = EncodeChunk;
  io.read = [&](std::span<std::uint8_t> into) {
    queue.compressed += pending;
    fed += pending;
    pending = into.size();
    if (queue.pool.stop || Interrupted()) return false;
    readFailed = !ReadExactly(descriptor, into, errorCode);
    return !readFailed;
  };
  io.write = [&](std::span<const std::uint8_t> bytes) {
    packed += bytes.size();
    if (packed >= pack::StoredFrom(input.size)) {  // too little smaller than the data: stored, whatever follows
      notSmaller = true;
      return false;
    }
    return deliver(bytes);
  };
  const bool whole = pack::EncodeStreamed(input.size, queue.parse, io);
  close(descriptor);
  if (whole || notSmaller) {
    queue.compressed += input.size - fed;
    return whole ? JobState::Packed : JobState::NotSmaller;
  }
  return readFailed ? JobState::ReadFailed : JobState::Stopped;
}

// A worker: starts the next member while the window has room, and compresses it into its job,
// until stopped.
void CompressMembers(CompressQueue& queue) {
  std::unique_lock lock(queue.pool.mutex);
  const std::size_t count = InputCount(*queue.inputs);
  for (;;) {
    if (!queue.pool.stop && !(queue.next < count && queue.next < queue.head + queue.ring.size())) {
      ++queue.windowSleepers;
      queue.pool.forWorkers.wait(lock,
                                 [&] { return queue.pool.stop || (queue.next < count && RoomAfterSleep(queue)); });
      --queue.windowSleepers;
    }
    if (queue.pool.stop) return;
    const std::size_t member = queue.next++;
    Job& job = queue.ring[member % queue.ring.size()];
    job = Job{};
    job.member = member;
    lock.unlock();
    const JobState result = Compress(queue, member, job.errorCode, [&](std::span<const std::uint8_t> bytes) {
      // The packed bytes wait in the job for the writer, within the budget.
      std::unique_lock chunkLock(queue.pool.mutex);
      if (!(queue.pool.stop || member == queue.head || queue.waiting < WaitingBudget)) {
        ++queue.budgetSleepers;
        queue.pool.forWorkers.wait(
            chunkLock, [&] { return queue.pool.stop || member == queue.head || queue.waiting < WaitingBudget; });
        --queue.budgetSleepers;
      }
      if (queue.pool.stop) return false;
      job.chunks.emplace_back(bytes.begin(), bytes.end());
      queue.waiting += bytes.size();
      if (member == queue.head) queue.forWriter.notify_one();
      return true;
    });
    lock.lock();
    job.state = result;
    if (member == queue.head) queue.forWriter.notify_one();
  }
}

// ---- the writer

struct Writer {
  Session& session;
  const InputList& inputs;
  OutputFiles& outputs;
  const ArchivePlacement& placement;
  pack::ArchiveStream stream{};
  std::vector<std::uint8_t> copyBuffer{};
  std::uint64_t shown = 0;  // compressed bytes the bar shows
  bool tooManyVolumes = false;
  bool outputFailed = false;       // reported where it happened
  bool inputFailed = false;        // reported
  bool compressHere = false;       // one job: the writer compresses each member itself, no worker
  HeldText* addedLines = nullptr;  // where each member's -v line goes, when asked
  // Bytes of one output not written yet, [behindStart, behindStart + behind.size()).
  std::size_t behindFile = 0;
  std::uint64_t behindStart = 0;
  std::vector<std::uint8_t> behind{};
};

// Writes the bytes gathered; false (reported) when that fails.
bool FlushBehind(Writer& writer) {
  if (writer.behind.empty()) return true;
  writer.outputFailed =
      !WriteOutput(writer.session, writer.outputs.files[writer.behindFile], writer.behindStart, writer.behind);
  writer.behind.clear();
  return !writer.outputFailed;
}

// Gathers bytes for the output, where they continue or overwrite what is gathered; anything
// else writes what is gathered first.
bool WriteBehind(Writer& writer, std::size_t file, std::uint64_t at, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t>& behind = writer.behind;
  if (behind.empty() || file != writer.behindFile || at < writer.behindStart ||
      at > writer.behindStart + behind.size()) {
    if (!FlushBehind(writer)) return false;
    writer.behindFile = file;
    writer.behindStart = at;
  }
  const auto from = static_cast<std::size_t>(at - writer.behindStart);
  if (from + bytes.size() > behind.size()) behind.resize(from + bytes.size());
  std::copy(bytes.begin(), bytes.end(), behind.begin() + static_cast<std::ptrdiff_t>(from));
  return behind.size() < WriteBehindLimit || FlushBehind(writer);
}

pack::VolumeOutput VolumeFilesOf(Writer& writer) {
  pack::VolumeOutput output;
  output.open = [&writer](std::size_t volume) {
    if (volume == 0) return true;  // the caller's
    if (!writer.placement.split || volume >= MaxVolumes) {
      writer.tooManyVolumes = true;
      return false;
    }
    const std::string path = VolumeFileName(writer.session.options.archive, volume + 1);
    writer.outputFailed = !AddOutput(writer.session, writer.outputs, path);
    return !writer.outputFailed;
  };
  output.write = [&writer](std::size_t volume, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint64_t at = (volume == 0 ? writer.placement.base : 0) + offset;
    return WriteBehind(writer, writer.placement.file + volume, at, bytes);
  };
  output.rewind = [&writer](std::size_t volume, std::uint64_t size) {
    if (!FlushBehind(writer)) return false;
    std::vector<OutputFile>& files = writer.outputs.files;
    const std::size_t keep = writer.placement.file + volume + 1;
    while (files.size() > keep) {
      close(files.back().descriptor);
      unlink(files.back().temporary.c_str());
      files.pop_back();
    }
    const OutputFile& file = files[keep - 1];
    const std::uint64_t end = (volume == 0 ? writer.placement.base : 0) + size;
    if (ftruncate(file.descriptor, static_cast<off_t>(end)) == 0) return true;
    ReportWriteError(writer.session.console, file.path, errno);
    writer.outputFailed = true;
    return false;
  };
  return output;
}

void ShowProgress(Writer& writer, std::uint64_t compressed) {
  if (compressed > writer.shown) ProgressAdvance(writer.session.console, compressed - writer.shown);
  writer.shown = std::max(writer.shown, compressed);
}

// Copies the input's bytes into the member, as stored bytes; countProgress when nobody
// compressed them.
bool CopyStored(Writer& writer, const InputFile& input, bool countProgress) {
  const int descriptor = open(input.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  int errorCode = descriptor < 0 ? errno : 0;
  bool read = descriptor >= 0;
  bool written = true;
  writer.copyBuffer.resize(CopyChunk);
  for (std::uint64_t left = input.size; read && written && left > 0 && !Interrupted();) {
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, CopyChunk));
    const std::span<std::uint8_t> piece(writer.copyBuffer.data(), take);
    read = ReadExactly(descriptor, piece, errorCode);
    written = read && pack::AddPacked(writer.stream, piece);
    if (countProgress) ShowProgress(writer, writer.shown + take);
    left -= take;
  }
  if (descriptor >= 0) close(descriptor);
  if (!read && !Interrupted()) {
    ReportError(writer.session.console, input.hostPath, {}, ReadFailureText(errorCode), 5);
    writer.inputFailed = true;
  }
  return read && written && !Interrupted();
}

// Takes the member's packed bytes from its worker as they come; answers how it ended.
JobState TakePacked(Writer& writer, CompressQueue& queue, std::size_t member, int& errorCode) {
  Job& job = queue.ring[member % queue.ring.size()];
  for (;;) {
    std::vector<std::vector<std::uint8_t>> chunks;
    bool ended = false;
    JobState state = JobState::Running;
    {
      std::unique_lock lock(queue.pool.mutex);
      queue.forWriter.wait_for(lock, PollInterval, [&] {
        return job.member == member && (job.state != JobState::Running || !job.chunks.empty());
      });
      if (job.member == member) {
        chunks.swap(job.chunks);
        for (const auto& chunk : chunks) queue.waiting -= chunk.size();
        state = job.state;
        ended = state != JobState::Running;
        if (ended) errorCode = job.errorCode;  // the worker no longer touches the job
      }
    }
    if (!chunks.empty()) {  // room in the budget
      bool asleep = false;
      {
        const std::lock_guard lock(queue.pool.mutex);
        asleep = queue.budgetSleepers > 0;
      }
      if (asleep) queue.pool.forWorkers.notify_all();
    }
    for (const auto& chunk : chunks) {
      if (!pack::AddPacked(writer.stream, chunk)) return JobState::Stopped;
    }
    ShowProgress(writer, queue.compressed);
    if (Interrupted()) return JobState::Stopped;
    if (ended) return state;
  }
}

// The member compressed on the writer's thread, its packed bytes straight into the archive.
JobState CompressHere(Writer& writer, CompressQueue& queue, std::size_t member, int& errorCode) {
  bool added = true;
  const JobState state = Compress(queue, member, errorCode, [&](std::span<const std::uint8_t> bytes) {
    added = pack::AddPacked(writer.stream, bytes);
    ShowProgress(writer, queue.compressed);
    return added;
  });
  ShowProgress(writer, queue.compressed);
  return added && !Interrupted() ? state : JobState::Stopped;
}

bool EndMember(Writer& writer) {
  const pack::ArchiveStream& stream = writer.stream;
  if (writer.addedLines != nullptr) {
    const bool stored = stream.member.method == pack::Storage::Stored;
    Hold(*writer.addedLines,
         AddedLine(stream.member.name, stored ? "stored" : "compressed", stream.member.size, stream.packed));
  }
  return pack::EndMember(writer.stream);
}

// Writes one member from its worker's packed bytes (or its own bytes, stored).
bool WriteMember(Writer& writer, CompressQueue* queue, std::size_t member) {
  const InputFile input = InputAt(writer.inputs, member);
  const bool store = queue == nullptr;
  pack::MemberHeader header;
  header.name = input.storedName;
  header.size = static_cast<std::uint32_t>(input.size);
  header.method = store ? pack::Storage::Stored : pack::Storage::Compressed;
  header.attributes = input.attributes;
  header.timeStamp = input.timeStamp;
  if (!pack::BeginMember(writer.stream, header)) return false;
  if (store) return CopyStored(writer, input, true) && EndMember(writer);
  int errorCode = 0;
  const JobState state = writer.compressHere ? CompressHere(writer, *queue, member, errorCode)
                                             : TakePacked(writer, *queue, member, errorCode);
  switch (state) {
    case JobState::Packed: return EndMember(writer);
    case JobState::NotSmaller:
      return pack::RestartMember(writer.stream, pack::Storage::Stored) && CopyStored(writer, input, false) &&
             EndMember(writer);
    case JobState::ReadFailed:
      ReportError(writer.session.console, input.hostPath, {}, ReadFailureText(errorCode), 5);
      writer.inputFailed = true;
      return false;
    case JobState::Running:
    case JobState::Stopped: break;
  }
  return false;
}

// After an input failed: the later inputs that cannot be opened either are reported too.
void ReportUnreadableAfter(Writer& writer, std::size_t member) {
  for (std::size_t later = member + 1; later < InputCount(writer.inputs) && !Interrupted(); ++later) {
    const int descriptor = open(InputHostPath(writer.inputs, later).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
      close(descriptor);
      continue;
    }
    ReportError(writer.session.console, InputHostPath(writer.inputs, later), {}, std::strerror(errno), 5);
  }
}

}  // namespace

std::string AddedLine(std::string_view storedName, std::string_view method, std::uint64_t size, std::uint64_t packed) {
  std::string line = "added  " + EscapeName(storedName) + "  (" + std::string(method) + ", " + std::to_string(size) +
                     " -> " + std::to_string(packed);
  if (size > 0) {
    // Tenths of a percent, rounded.
    const std::uint64_t permille = (packed * 1000 + size / 2) / size;
    line += ", " + std::to_string(permille / 10) + "." + std::to_string(permille % 10) + "%";
  }
  return line + ")\n";
}

bool BuildArchive(Session& session, const InputList& inputs, OutputFiles& outputs, const ArchivePlacement& placement,
                  BuiltArchive& built) {
  Writer writer{.session = session, .inputs = inputs, .outputs = outputs, .placement = placement};
  if (built.wantsAddedLines) writer.addedLines = &built.addedLines;
  if (session.console.progress.enabled) {
    std::uint64_t total = 0;
    for (std::size_t member = 0; member < InputCount(inputs); ++member) total += InputSize(inputs, member);
    ProgressStart(session.console, total);
  }
  pack::ArchiveOptions options;
  options.maxVolumeSize = session.options.volumeSize;
  bool ok = pack::StartArchiveStream(writer.stream, options, VolumeFilesOf(writer));

  CompressQueue queue;
  queue.inputs = &inputs;
  queue.parse = session.options.fastParse ? pack::Parse::Fast : pack::Parse::Best;
  const bool store = session.options.store;
  if (!store && InputCount(inputs) != 0) {
    const auto count = static_cast<unsigned>(std::min<std::uint64_t>(WorkerCount(session.options), InputCount(inputs)));
    queue.ring.resize(std::size_t{count} * WindowPerWorker);
    // One job is done on this thread: a worker would only hand each member over to it. So are
    // all when no worker could be started.
    writer.compressHere = count == 1 || StartWorkers(queue.pool, count, [&queue] { CompressMembers(queue); }) == 0;
  }
  std::size_t member = 0;
  for (; ok && member < InputCount(inputs); ++member) {
    ProgressMember(session.console, EscapeHostText(InputHostPath(inputs, member)));
    ok = WriteMember(writer, store ? nullptr : &queue, member);
    if (!store) {
      bool wake = false;
      {
        const std::lock_guard lock(queue.pool.mutex);
        queue.head = member + 1;
        wake = queue.budgetSleepers > 0 || (queue.windowSleepers > 0 && RoomAfterSleep(queue));
      }
      if (wake) queue.pool.forWorkers.notify_all();
    }
  }
  StopWorkers(queue.pool);
  ok = ok && pack::FinishArchiveStream(writer.stream) && FlushBehind(writer);
  ProgressFinish(session.console);
  if (writer.inputFailed) ReportUnreadableAfter(writer, member - 1);
  if (Interrupted()) {
    NoteExit(session.tally, ExitCode::Interrupted);
    return false;
  }
  if (writer.inputFailed) {
    NoteExit(session.tally, ExitCode::ArchiveUnusable);
    return false;
  }
  if (!ok && (writer.tooManyVolumes || !writer.stream.error.empty())) {
    const std::string why =
        writer.stream.error.empty() ? "more than 99 volumes; choose a larger --volume-size" : writer.stream.error;
    ReportError(session.console, session.options.archive, {}, why, 7);
    NoteExit(session.tally, ExitCode::Usage);
    return false;
  }
  if (!ok) {
    NoteExit(session.tally, ExitCode::OutputError);
    return false;
  }
  built.volumes = writer.stream.layout.volumeCount;
  built.firstVolumeSize = built.volumes == 1 ? writer.stream.layout.fill : 0;
  return true;
}

}  // namespace arcv
