# show_data: the show's data tree and its pack, made in the build directory.
#
#   show/data/                 the repository's data/ and the generated items
#   show/data/tavunki2018.2/   the repository's override directory
#   show-pack/tavunkiparty2.kdp   the pack of both, the override winning
#
# Generated items come from the tools in tools/ and from Debian's DejaVu fonts
# and lame. Each step reruns only when its generator or its inputs change,
# and a generator that fails leaves no output behind, so the build stops
# there and the next one tries again.

if(NOT TARGET fontgen OR NOT TARGET pagegen OR NOT TARGET musicgen OR NOT TARGET packwriter)
  return()
endif()

set(KVT_DEJAVU_DIR /usr/share/fonts/truetype/dejavu CACHE PATH "Where the DejaVu fonts are")
find_program(KVT_LAME lame)
if(NOT KVT_LAME)
  message(FATAL_ERROR "lame not found: scripts/install-deps installs it")
endif()

set(show_dir ${CMAKE_BINARY_DIR}/show/data)
set(show_override ${show_dir}/tavunki2018.2)
set(show_pack ${CMAKE_BINARY_DIR}/show-pack/tavunkiparty2.kdp)
set(show_outputs)
# Every generator command, one a line with tab-separated arguments, for the
# test that runs them again and expects the same bytes.
set(show_commands)

# Fonts: name, font file, fontgen options.
function(kvt_show_font name file)
  add_custom_command(
    OUTPUT ${show_dir}/${name}.font ${show_dir}/${name}.png
    COMMAND fontgen ${ARGN} ${KVT_DEJAVU_DIR}/${file} ${show_dir}/${name}.font
    DEPENDS fontgen ${KVT_DEJAVU_DIR}/${file}
    COMMENT "Generating ${name}.font"
    VERBATIM)
  set(show_outputs ${show_outputs} ${show_dir}/${name}.font ${show_dir}/${name}.png PARENT_SCOPE)
  string(REPLACE ";" "\t" args "$<TARGET_FILE:fontgen>;${ARGN};${KVT_DEJAVU_DIR}/${file};${show_dir}/${name}.font")
  set(show_commands "${show_commands}${args}\n" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${show_override} ${CMAKE_BINARY_DIR}/show-pack)

kvt_show_font(ikarius-48 DejaVuSans.ttf --size 48 --chars 32-126)
# The scroller sentence and the greetings are set in this one; Latin-1 covers
# what either may use.
kvt_show_font(mail_ray_stuff-distfield DejaVuSans-Bold.ttf
  --distance-field --size 48 --spread 6 --width 1024 --chars 32-126,160-255)
# The hex dump's digits: a fixed pitch keeps its columns straight.
kvt_show_font(zeroes-distfield DejaVuSansMono-Bold.ttf
  --distance-field --size 64 --spread 6 --width 256 --chars 0x30-0x39,0x41-0x46 --max-advance 0.7)

set(page_outputs)
foreach(n RANGE 1 88)
  list(APPEND page_outputs ${show_dir}/page_${n}.jpg)
endforeach()
list(APPEND page_outputs ${show_dir}/hot_palette.tex1d ${show_dir}/cold_palette.tex1d
  ${show_dir}/scroller.png ${show_dir}/scroller.tex2d)
add_custom_command(
  OUTPUT ${page_outputs}
  COMMAND pagegen --font-dir ${KVT_DEJAVU_DIR} --pages 88 -o ${show_dir}
  DEPENDS pagegen ${KVT_DEJAVU_DIR}/DejaVuSans.ttf ${KVT_DEJAVU_DIR}/DejaVuSans-Bold.ttf
          ${KVT_DEJAVU_DIR}/DejaVuSerif.ttf
  COMMENT "Generating the magazine pages, palettes and scroller strip"
  VERBATIM)
string(APPEND show_commands "$<TARGET_FILE:pagegen>\t--font-dir\t${KVT_DEJAVU_DIR}\t--pages\t88\t-o\t${show_dir}\n")
list(APPEND show_outputs ${page_outputs})

add_custom_command(
  OUTPUT ${show_dir}/invi23.mp3
  COMMAND musicgen --lame ${KVT_LAME} -o ${show_dir}/invi23.mp3
  DEPENDS musicgen ${KVT_LAME}
  COMMENT "Generating invi23.mp3"
  VERBATIM)
string(APPEND show_commands "$<TARGET_FILE:musicgen>\t--lame\t${KVT_LAME}\t-o\t${show_dir}/invi23.mp3\n")
list(APPEND show_outputs ${show_dir}/invi23.mp3)

# The repository's hand-written items. Names starting with a point (such as
# a file that only keeps an empty folder in git) are not items.
foreach(sub "" "/tavunki2018.2")
  file(GLOB items LIST_DIRECTORIES false CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data${sub}/*)
  foreach(src IN LISTS items)
    get_filename_component(name ${src} NAME)
    if(name MATCHES "^\\.")
      continue()
    endif()
    set(dst ${show_dir}${sub}/${name})
    if(dst IN_LIST show_outputs)
      message(FATAL_ERROR "data${sub}/${name} has the name of a generated item")
    endif()
    add_custom_command(OUTPUT ${dst}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${dst}
      DEPENDS ${src}
      VERBATIM)
    list(APPEND show_outputs ${dst})
  endforeach()
endforeach()

# Files left from an earlier build (an item since removed from data/) must not
# reach the pack: the pack step first removes whatever is not listed here.
string(REPLACE ";" "\n" show_list "${show_outputs}")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/show/files.txt CONTENT "${show_list}\n")
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/show/commands.txt CONTENT "${show_commands}")

add_custom_command(
  OUTPUT ${show_pack}
  COMMAND ${CMAKE_COMMAND} -DLIST=${CMAKE_BINARY_DIR}/show/files.txt -DDIRS=${show_dir}$<SEMICOLON>${show_override}
          -P ${PROJECT_SOURCE_DIR}/cmake/ShowDataPrune.cmake
  COMMAND packwriter -o ${show_pack} ${show_dir} ${show_override}
  DEPENDS packwriter ${show_outputs} ${CMAKE_BINARY_DIR}/show/files.txt
          ${PROJECT_SOURCE_DIR}/cmake/ShowDataPrune.cmake
  COMMENT "Writing tavunkiparty2.kdp"
  VERBATIM)

add_custom_target(show_data ALL DEPENDS ${show_pack})
