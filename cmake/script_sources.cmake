# What the script engine (src/script) has built in, as generated sources in VELMORA_SCRIPT_SOURCES: the
# sandbox's prelude (src/script/js/*.js) and the modules require() serves, each bundled from Debian's
# packages (node-*, libjs-chai) by bundle_node_module.cmake, all embedded by embed_page.cmake.
set(script_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/script)
set(embedder ${PROJECT_SOURCE_DIR}/cmake/embed_page.cmake)
set(VELMORA_SCRIPT_SOURCES)

function(velmora_embed_script input symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/script/${symbol}.cc)
  get_filename_component(shown ${input} NAME)
  add_custom_command(
    OUTPUT ${output}
    # In a section of their own at the end of the program, so that no page of them is read in by a command
    # that runs no script.
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=velmora::script -DSYMBOL=${symbol}
            -DSECTION=.lrodata.velmora_script -P ${embedder}
    DEPENDS ${input} ${embedder}
    COMMENT "Embedding ${shown}")
  set(VELMORA_SCRIPT_SOURCES ${VELMORA_SCRIPT_SOURCES} ${output} PARENT_SCOPE)
endfunction()

# The prelude, in the order embedded_sources.cc joins it.
foreach(part modules values http sandbox)
  string(TOUPPER ${part} upper)
  velmora_embed_script(${script_dir}/js/${part}.js SANDBOX_${upper}_JS)
endforeach()

set(node_folders /usr/share/nodejs /usr/lib/nodejs /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/nodejs)
list(JOIN node_folders ":" node_path)
set(bundler ${PROJECT_SOURCE_DIR}/cmake/bundle_node_module.cmake)
foreach(module chai lodash moment uuid ajv xml2js cheerio)
  if(module STREQUAL "chai")
    # Debian ships chai for browsers, as one file; the bundler takes it as a package all the same.
    set(entry /usr/share/javascript/chai/chai.js)
    set(manifest ${entry})
  else()
    set(entry ${module})
    set(manifest)
    foreach(folder ${node_folders})
      if(NOT manifest AND EXISTS ${folder}/${module}/package.json)
        set(manifest ${folder}/${module}/package.json)
      endif()
    endforeach()
  endif()
  if(NOT manifest OR NOT EXISTS ${manifest})
    message(FATAL_ERROR "the script engine's module '${module}' is not installed: run scripts/setup.sh")
  endif()
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/script/bundles/${module}.js)
  add_custom_command(
    OUTPUT ${bundle}
    COMMAND ${CMAKE_COMMAND} -DMODULE=${entry} -DSEARCH=${node_path} -DOUTPUT=${bundle} -P ${bundler}
    DEPENDS ${bundler} ${manifest}
    COMMENT "Bundling the ${module} module"
    VERBATIM)
  string(TOUPPER ${module} upper)
  velmora_embed_script(${bundle} MODULE_${upper})
endforeach()
