# The task iterator: a BPF program compiled here with clang for the BPF
# target against the types of this machine's kernel (vmlinux.h, written by
# bpftool from its BTF; the program's field offsets are relocated to the
# running kernel's when it is loaded), and embedded in the binary as a
# bpftool skeleton, linked with libbpf. Without clang, bpftool, libbpf or the
# kernel's BTF the host is read through /proc only.
#
# The BPF object is built by a command of its own, so the compile options
# of the rest (sanitizers, fuzzer instrumentation) never reach it.
set(MIRADOR_TASK_ITERATOR OFF)
set(bpf_source_dir ${PROJECT_SOURCE_DIR}/platform/host/bpf)
set(bpf_missing "")
if(MIRADOR_BPF)
  find_program(MIRADOR_BPF_CLANG NAMES clang clang-14 clang-15 clang-16)
  find_program(MIRADOR_BPFTOOL bpftool PATHS /usr/sbin /sbin)
  find_path(MIRADOR_LIBBPF_INCLUDE bpf/libbpf.h)
  find_library(MIRADOR_LIBBPF bpf)
  if(NOT MIRADOR_BPF_CLANG)
    list(APPEND bpf_missing clang)
  endif()
  if(NOT MIRADOR_BPFTOOL)
    list(APPEND bpf_missing bpftool)
  endif()
  if(NOT MIRADOR_LIBBPF_INCLUDE OR NOT MIRADOR_LIBBPF)
    list(APPEND bpf_missing "libbpf (libbpf-dev)")
  endif()
  if(NOT EXISTS /sys/kernel/btf/vmlinux)
    list(APPEND bpf_missing "the kernel's BTF (/sys/kernel/btf/vmlinux)")
  endif()
  if(bpf_missing)
    list(JOIN bpf_missing ", " bpf_missing)
    message(STATUS "Task iterator: not built (missing ${bpf_missing}): the host is read through /proc only")
  else()
    set(MIRADOR_TASK_ITERATOR ON)
  endif()
else()
  message(STATUS "Task iterator: off (MIRADOR_BPF=OFF): the host is read through /proc only")
endif()

if(MIRADOR_TASK_ITERATOR)
  message(STATUS "Task iterator: built (${MIRADOR_BPF_CLANG}, ${MIRADOR_BPFTOOL}, ${MIRADOR_LIBBPF})")
  set(bpf_out ${PROJECT_BINARY_DIR}/bpf)
  file(MAKE_DIRECTORY ${bpf_out})
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    set(bpf_arch x86)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(bpf_arch arm64)
  else()
    set(bpf_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  add_custom_command(OUTPUT ${bpf_out}/vmlinux.h
    COMMAND ${MIRADOR_BPFTOOL} btf dump file /sys/kernel/btf/vmlinux format c > ${bpf_out}/vmlinux.h
    COMMENT "Kernel types for the task iterator (vmlinux.h)")
  add_custom_command(OUTPUT ${bpf_out}/task_snapshot.bpf.o
    COMMAND ${MIRADOR_BPF_CLANG} -g -O2 -target bpf -D__TARGET_ARCH_${bpf_arch}
            -Wall -Wno-missing-declarations -I${bpf_out}
            -c ${bpf_source_dir}/task_snapshot.bpf.c -o ${bpf_out}/task_snapshot.bpf.o
    DEPENDS ${bpf_source_dir}/task_snapshot.bpf.c ${bpf_source_dir}/task_record.h ${bpf_out}/vmlinux.h
    COMMENT "Task iterator program (BPF)")
  add_custom_command(OUTPUT ${bpf_out}/task_snapshot.skel.h
    COMMAND ${MIRADOR_BPFTOOL} gen skeleton ${bpf_out}/task_snapshot.bpf.o name task_snapshot
            > ${bpf_out}/task_snapshot.skel.h
    DEPENDS ${bpf_out}/task_snapshot.bpf.o
    COMMENT "Task iterator skeleton")
  add_custom_target(task_snapshot_skeleton DEPENDS ${bpf_out}/task_snapshot.skel.h)
  target_sources(platform_host PRIVATE ${bpf_source_dir}/task_iterator.cpp)
  add_dependencies(platform_host task_snapshot_skeleton)
  target_include_directories(platform_host PRIVATE ${bpf_out} ${MIRADOR_LIBBPF_INCLUDE})
  target_link_libraries(platform_host PUBLIC ${MIRADOR_LIBBPF})
else()
  target_sources(platform_host PRIVATE ${bpf_source_dir}/task_iterator_absent.cpp)
endif()
