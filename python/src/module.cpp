// python/src/module: _setup16, the thin layer between Python and libsetup16's C interface. Each
// call answers the library's code beside its value; the package setup16 (setup16/__init__.py)
// turns codes into exceptions and records into Python objects. Decoding, testing, extracting
// and writing run with the GIL released; the callbacks into Python (a file object as the
// source, a sink) take it back for their own span.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "setup16/setup16.h"

namespace py = pybind11;

namespace {

// A Python binary file object as the library's source: read() and seek() called with the GIL.
struct PythonSource {
  py::object file;
};

// The callbacks run inside the library's C frames, so they use the C API of Python, which
// reports a failure by its answer: a Python error there is cleared and becomes the library's.
ptrdiff_t ReadFromPython(void* opaque, void* buffer, std::size_t size) {
  py::gil_scoped_acquire gil;
  auto& source = *static_cast<PythonSource*>(opaque);
  PyObject* got = PyObject_CallMethod(source.file.ptr(), "read", "n", static_cast<Py_ssize_t>(size));
  if (got == nullptr) {
    PyErr_Clear();
    return -1;
  }
  ptrdiff_t answer = -1;
  Py_buffer view;
  if (got == Py_None) {
    answer = 0;
  } else if (PyObject_GetBuffer(got, &view, PyBUF_SIMPLE) == 0) {
    if (view.len >= 0 && static_cast<std::size_t>(view.len) <= size) {
      std::memcpy(buffer, view.buf, static_cast<std::size_t>(view.len));
      answer = static_cast<ptrdiff_t>(view.len);
    }
    PyBuffer_Release(&view);
  } else {
    PyErr_Clear();
  }
  Py_DECREF(got);
  return answer;
}

int64_t SeekInPython(void* opaque, int64_t offset, int whence) {
  py::gil_scoped_acquire gil;
  auto& source = *static_cast<PythonSource*>(opaque);
  PyObject* position = PyObject_CallMethod(source.file.ptr(), "seek", "Li", static_cast<long long>(offset), whence);
  if (position == nullptr) {
    PyErr_Clear();
    return -1;
  }
  const long long at = PyLong_AsLongLong(position);
  Py_DECREF(position);
  if (at == -1 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return -1;
  }
  return at;
}

void CloseSource(void* opaque) {
  py::gil_scoped_acquire gil;
  delete static_cast<PythonSource*>(opaque);
}

// One reader and the volumes it was told of.
struct Reader {
  setup16_reader* reader = nullptr;
  std::vector<std::string> volumes;  // answers to volume requests, in order
  std::size_t nextVolume = 0;

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { setup16_reader_close(reader); }
};

int AnswerVolume(void* opaque, unsigned, const char*, setup16_source* next) {
  auto& owner = *static_cast<Reader*>(opaque);
  if (owner.nextVolume >= owner.volumes.size()) return 1;
  next->kind = SETUP16_SOURCE_PATH;
  next->path = owner.volumes[owner.nextVolume++].c_str();
  return 0;
}

void PrepareOptions(Reader& owner, py::object offset, bool searchVolumes, setup16_reader_options& options) {
  setup16_reader_options_init(&options);
  if (!offset.is_none()) {
    options.flags |= SETUP16_OPEN_AT_OFFSET;
    options.offset = offset.cast<uint64_t>();
  }
  if (!owner.volumes.empty() || !searchVolumes) {
    options.next_volume = AnswerVolume;
    options.next_volume_opaque = &owner;
  }
}

// (code, reader or None): a reader on a host path.
py::tuple OpenPath(const std::string& path, py::object offset, std::vector<std::string> volumes, bool searchVolumes) {
  auto owner = std::make_unique<Reader>();
  owner->volumes = std::move(volumes);
  setup16_reader_options options;
  PrepareOptions(*owner, offset, searchVolumes, options);
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_reader_open_path(path.c_str(), &options, &owner->reader);
  }
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  return py::make_tuple(code, py::cast(owner.release(), py::return_value_policy::take_ownership));
}

// (code, reader or None): a reader on a binary file object (readable and seekable).
py::tuple OpenFile(py::object file, py::object offset, std::vector<std::string> volumes, bool searchVolumes) {
  auto owner = std::make_unique<Reader>();
  owner->volumes = std::move(volumes);
  setup16_reader_options options;
  PrepareOptions(*owner, offset, searchVolumes, options);
  setup16_io io{};
  io.read = ReadFromPython;
  io.seek = SeekInPython;
  io.close = CloseSource;
  io.opaque = new PythonSource{std::move(file)};
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_reader_open_io(&io, &options, &owner->reader);
  }
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  return py::make_tuple(code, py::cast(owner.release(), py::return_value_policy::take_ownership));
}

py::dict EntryRecord(const setup16_entry& entry) {
  py::dict record;
  record["index"] = entry.index;
  record["raw_name"] = py::bytes(reinterpret_cast<const char*>(entry.raw_name), entry.raw_name_length);
  record["name"] = py::str(entry.name);
  record["size"] = entry.size;
  record["packed_size"] = entry.packed_size;
  record["method"] = entry.method;
  record["attributes"] = entry.attributes;
  record["dos_time"] = entry.dos_time;
  record["crc"] = entry.crc;
  record["blocks"] = entry.blocks;
  record["first_volume"] = entry.first_volume;
  record["last_volume"] = entry.last_volume;
  record["archive"] = entry.archive;
  record["archive_offset"] = entry.archive_offset;
  record["offset"] = entry.offset;
  return record;
}

// (code, record or None): the next member in walk order; code 1 at the end of the walk.
py::tuple Next(Reader& owner) {
  const setup16_entry* entry = nullptr;
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_reader_next(owner.reader, &entry);
  }
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  return py::make_tuple(code, EntryRecord(*entry));
}

// (code, bytes or None): the member decoded and verified.
py::tuple Read(Reader& owner, uint64_t index, uint64_t size) {
  if (size > PY_SSIZE_T_MAX) return py::make_tuple(static_cast<int>(SETUP16_E_TOO_LARGE), py::none());
  PyObject* made = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (made == nullptr) {
    PyErr_Clear();
    return py::make_tuple(static_cast<int>(SETUP16_E_NO_MEMORY), py::none());
  }
  py::bytes bytes = py::reinterpret_steal<py::bytes>(made);
  char* into = PyBytes_AS_STRING(made);
  std::size_t produced = 0;
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_reader_read(owner.reader, index, into, static_cast<std::size_t>(size), &produced);
  }
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  if (produced != size) return py::make_tuple(static_cast<int>(SETUP16_E_CORRUPTED), py::none());
  return py::make_tuple(code, bytes);
}

// Writes the member's bytes to a binary file object (its write()); the verdict. The bytes reach
// the file before the verdict is known: the caller drops them on a failure.
struct PythonSink {
  py::object write;
};

int WriteToPython(void* opaque, const void* bytes, std::size_t count) {
  py::gil_scoped_acquire gil;
  auto& sink = *static_cast<PythonSink*>(opaque);
  PyObject* chunk = PyBytes_FromStringAndSize(static_cast<const char*>(bytes), static_cast<Py_ssize_t>(count));
  PyObject* done = chunk == nullptr ? nullptr : PyObject_CallFunctionObjArgs(sink.write.ptr(), chunk, nullptr);
  Py_XDECREF(chunk);
  if (done == nullptr) {
    PyErr_Clear();
    return 1;
  }
  Py_DECREF(done);
  return 0;
}

int ReadInto(Reader& owner, uint64_t index, py::object file) {
  PythonSink sink{file.attr("write")};
  py::gil_scoped_release released;
  return setup16_reader_read_to(owner.reader, index, WriteToPython, &sink);
}

int Test(Reader& owner, uint64_t index) {
  py::gil_scoped_release released;
  return setup16_reader_test(owner.reader, index);
}

int Extract(Reader& owner, uint64_t index, const std::string& directory, unsigned flags) {
  py::gil_scoped_release released;
  return setup16_reader_extract_to(owner.reader, index, directory.c_str(), flags);
}

// (code, dict or None): what the file is besides its archives.
py::tuple Package(Reader& owner) {
  setup16_package_info info{};
  info.struct_size = sizeof info;
  const int code = setup16_reader_package(owner.reader, &info);
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  py::dict record;
  record["found_by"] = info.found_by;
  record["archive_offset"] = info.archive_offset;
  record["stub_kind"] = info.stub_kind;
  record["has_config"] = info.has_config != 0;
  record["config_at"] = info.config_at;
  record["block_position"] = info.block_position;
  record["config_archive_offset"] = info.config_archive_offset;
  record["config_second_archive_offset"] = info.config_second_archive_offset;
  record["config_file_size"] = info.config_file_size;
  record["signature_kind"] = info.signature_kind;
  record["signature_offset"] = info.signature_offset;
  record["signature_size"] = info.signature_size;
  return py::make_tuple(code, record);
}

int WalkStatus(const Reader& owner) { return setup16_reader_walk_status(owner.reader); }

// ---- Writer ----

struct Writer {
  setup16_writer* writer = nullptr;
  std::string stubPath;  // kept alive while the writer may read it

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { setup16_writer_close(writer); }
};

// (code, writer or None): a writer of an archive, or of a setup package when stub is given.
py::tuple OpenWriter(const std::string& path, int parse, uint64_t volumeSize, const std::string& stub) {
  auto owner = std::make_unique<Writer>();
  setup16_writer_options options;
  setup16_writer_options_init(&options);
  options.parse = parse;
  options.volume_size = volumeSize;
  if (!stub.empty()) {
    owner->stubPath = stub;
    options.stub.kind = SETUP16_SOURCE_PATH;
    options.stub.path = owner->stubPath.c_str();
  }
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_writer_open_path(path.c_str(), &options, &owner->writer);
  }
  if (code != SETUP16_OK) return py::make_tuple(code, py::none());
  return py::make_tuple(code, py::cast(owner.release(), py::return_value_policy::take_ownership));
}

void FillInfo(setup16_member_info& info, const py::bytes& name, uint32_t attributes, uint32_t dosTime, int parse,
              std::string& nameBytes) {
  setup16_member_info_init(&info);
  nameBytes = std::string(name);
  info.raw_name = reinterpret_cast<const unsigned char*>(nameBytes.data());
  info.raw_name_length = nameBytes.size();
  info.attributes = attributes;
  info.dos_time = dosTime;
  info.parse = parse;
}

int AddBuffer(Writer& owner, const py::bytes& name, const py::buffer& data, uint32_t attributes, uint32_t dosTime,
              int parse) {
  setup16_member_info info;
  std::string nameBytes;
  FillInfo(info, name, attributes, dosTime, parse, nameBytes);
  py::buffer_info view = data.request();
  const auto size = static_cast<std::size_t>(view.size * view.itemsize);
  py::gil_scoped_release released;
  return setup16_writer_add_buffer(owner.writer, &info, view.ptr, size);
}

int AddFile(Writer& owner, const py::bytes& name, const std::string& path, uint32_t attributes, uint32_t dosTime,
            int parse) {
  setup16_member_info info;
  std::string nameBytes;
  FillInfo(info, name, attributes, dosTime, parse, nameBytes);
  py::gil_scoped_release released;
  return setup16_writer_add_file(owner.writer, &info, path.c_str());
}

// (code, volumes written).
py::tuple Finish(Writer& owner) {
  unsigned volumes = 0;
  int code = 0;
  {
    py::gil_scoped_release released;
    code = setup16_writer_finish(owner.writer, &volumes);
  }
  return py::make_tuple(code, volumes);
}

int WriterOsError(const Writer& owner) { return setup16_writer_os_error(owner.writer); }
int ReaderOsError(const Reader& owner) { return setup16_reader_os_error(owner.reader); }

void Close(Reader& owner) {
  setup16_reader_close(owner.reader);
  owner.reader = nullptr;
}

void CloseWriter(Writer& owner) {
  setup16_writer_close(owner.writer);
  owner.writer = nullptr;
}

}  // namespace

PYBIND11_MODULE(_setup16, module) {
  module.doc() = "The C interface of libsetup16, as the package setup16 uses it.";
  module.def("version", [] { return std::string(setup16_version()); });
  module.def("strerror", [](int code) { return std::string(setup16_strerror(code)); });

  py::class_<Reader>(module, "Reader")
      .def("next", &Next)
      .def("read", &Read)
      .def("read_into", &ReadInto)
      .def("test", &Test)
      .def("extract", &Extract)
      .def("package", &Package)
      .def("walk_status", &WalkStatus)
      .def("os_error", &ReaderOsError)
      .def("close", &Close);
  module.def("open_path", &OpenPath);
  module.def("open_file", &OpenFile);

  py::class_<Writer>(module, "Writer")
      .def("add_buffer", &AddBuffer)
      .def("add_file", &AddFile)
      .def("finish", &Finish)
      .def("os_error", &WriterOsError)
      .def("close", &CloseWriter);
  module.def("open_writer", &OpenWriter);

  module.attr("EXTRACT_OVERWRITE") = static_cast<unsigned>(SETUP16_EXTRACT_OVERWRITE);
  module.attr("END") = static_cast<int>(SETUP16_END);
}
