# cmake -DBRANDLE=... -DWORK=dir -DOUT=file -DKERNELS=NAME=a.ips|b.ips,NAME2=... -P kernel_sizes.cmake
# Writes the sizes of each kernel as the build makes it, in Markdown: the
# image, its part above the fixed area, the room left in brandle's image and
# what each source file adds. A file's
# share is measured by compiling the kernel's files up to it and up to the
# one before: brandle's image ends where the last definition ends.
set(fixed_end 1794)        # #0702, where every kernel's dictionary starts
set(image_limit 16384)     # brandle's image

include(${CMAKE_CURRENT_LIST_DIR}/kernel_source.cmake)
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "," ";" KERNELS "${KERNELS}")
function(compiled_size sources result)
  file(REMOVE ${WORK}/P.BIN)
  ips_join_and_compile("${sources}" ${WORK} P)
  if(NOT brandle_rc EQUAL 0)
    message(FATAL_ERROR "brandle could not compile ${sources}:\n${brandle_out}")
  endif()
  file(SIZE ${WORK}/P.BIN size)
  set(${result} ${size} PARENT_SCOPE)
  set(${result}_source ${joined_length} PARENT_SCOPE)
endfunction()

set(doc "<!-- Written by the build from the kernels' sources (kernels/kernel_sizes.cmake):
     cmake --build build --target kernel_sizes_doc. Do not edit by hand. -->
# The kernels' sizes

The sizes of the kernels as this source tree builds them, in bytes. The
image is the kernel file (`NAME.BIN`), which starts with the fixed area
below `#0702` ([kernel.md](kernel.md) has the memory map); the dictionary is
its part above `#0702`; brandle's image holds 16384 bytes, so the rest is
the room left. The source is the joined `NAME.IPS` that brandle compiles.

| kernel | image | dictionary | room left | source |
|---|---|---|---|---|
")
set(parts "")
foreach(kernel ${KERNELS})
  string(REGEX MATCH "^[^=]+" name "${kernel}")
  string(REGEX REPLACE "^[^=]+=" "" files "${kernel}")
  string(REPLACE "|" ";" files "${files}")
  set(so_far "")
  set(before ${fixed_end})
  set(rows "")
  foreach(src ${files})
    list(APPEND so_far ${src})
    compiled_size("${so_far}" size)
    math(EXPR share "${size} - ${before}")
    get_filename_component(part ${src} NAME)
    get_filename_component(folder ${src} DIRECTORY)
    get_filename_component(folder ${folder} NAME)
    string(APPEND rows "| `${folder}/${part}` | ${share} |\n")
    set(before ${size})
  endforeach()
  math(EXPR dictionary "${size} - ${fixed_end}")
  math(EXPR room "${image_limit} - ${size}")
  string(APPEND doc "| `${name}.BIN` | ${size} | ${dictionary} | ${room} | ${size_source} |\n")
  string(APPEND parts "\n## ${name}\n\n| source file | bytes it adds to the image |\n|---|---|\n${rows}")
endforeach()
string(APPEND doc "${parts}")
file(WRITE ${OUT}.new "${doc}")
file(RENAME ${OUT}.new ${OUT})
