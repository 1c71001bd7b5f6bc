# The toolkit's resources for a Windows program: the bitmaps are drawn at
# build time (genbitmaps.py) into the build folder and compiled with a
# resource script that includes src/ui/res/ui.rc.
#
#   zx_add_ui_resources(<target> <rc file>)
# The rc file is the program's own script; it includes "ui/res/ui.rc".

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZX_UIRES_DIR ${CMAKE_BINARY_DIR}/uires)
set(ZX_UIRES_IDS 400 401 402 403 404 405 406 407 408 409 410 411 412 413 414 430 431 432
                 5258 5260 5261 5263 5264 5379 5165 5166 5167 5168 5169 5401 5444 5445 5446 5916
                 357 363 367 371 372 373 374 375 376 377 378 379 380 381 384 427
                 428 429 5051 5052 5074 5075 5080 5081 5265 5266 5267 5268 5394 5395 5396 5397
                 5428 5429 5430 5431 5459 5460 5461 5462 5463 5571 5572 5573 5607 5608 5609
                 201 276 5032 5034 5467 5468 5581 5582 5583 5584
                 5417 5418 5419 5420 5423 5425 5426 5433 5434 5435
                 304 305 307 308 310 311 313 314 316 318 319 321 322 323 325 326
                 328 329 331 332 334 336 445 446 466 467 468 469 470 471 472 474
                 5113 5132 5155 5270 5271 5272 5275 5281 5282 5284 5307 5308 5309 5310 5311 5312
                 5313 5314 5315 5316 5317 5318 5319 5320 5321 5322 5323 5326 5327 5328 5329 5330
                 5331 5332 5333 5334 5335 5336 5337 5338 5339 5340 5341 5342 5345 5346 5347 5348
                 5349 5350 5381 5382 5383 5386 5387 5388 5391 5392 5393 5440 5442 5447 5531 5533
                 5534 5545 5546 5547 5558 5559 5560 5590 5591 5592 5659 5660 5661 7001 7002 7003
                 7004 7005 7006
                 5451 5452 5399 5402 5403 5404 5405 5398 5306 5304 5457 5305 5421 5422 5455 5454 5453 5456
                 358 359 360
                 5054 5061 5059 5060 5055 5064 5062 5063 5053 5058 5071 5072 5056 5067 5065 5066 5219 5218 5220 5487 5490 5488 5489 5223 5222 5221 5234 5476 5479 5477 5478 5088 5091 5090 5089 5126 5125 5124 5436 5439 5437 5438 5585 5586 5580 5579 5273 5276 5274 5372 133 132 143 131 136 135 144 134 142 141 146 140 139 138 145 137 454 453 452 451 5084 5087 5086 5085 5121 5123 5122 5196 5198 5197 169 5262 5400 184 188 189 190 458 817 449 448 816 456 191 183 200 5277 5278 5279 5280 274 5283 5285 5286 5287 5288 5289 5291 5416 5577
                 271 272 436 437 438 6042 5259 5470 5471 5472 5473 5407 5408 5409 5410 7007)
set(ZX_UIRES_BITMAPS)
# The tools panel's tile icons.
list(APPEND ZX_UIRES_IDS 5296 5297 5302 5492 5549 5292 5299 5294 5300 5544 5658 5664 5946 5525 5298 5293 5301 5295 5432)
# The SMART page's status pictures and warning mark.
list(APPEND ZX_UIRES_IDS 5620 5621 5622 5623 5624)
foreach(id IN LISTS ZX_UIRES_IDS)
  list(APPEND ZX_UIRES_BITMAPS ${ZX_UIRES_DIR}/bmp${id}.bmp)
endforeach()
# The app mover's list, header and button pictures.
list(APPEND ZX_UIRES_IDS 5530 5538 5539 5541 5650 5651 5652 5654 5656 5657)
# The checkable list's, the tile view's and the size list's pictures.
list(APPEND ZX_UIRES_IDS 5700 5701 5702 5703 5704 5705 5706 5710 5711 5712 5713 5714 5715)
foreach(id IN LISTS ZX_UIRES_IDS)
  if(NOT ${ZX_UIRES_DIR}/bmp${id}.bmp IN_LIST ZX_UIRES_BITMAPS)
    list(APPEND ZX_UIRES_BITMAPS ${ZX_UIRES_DIR}/bmp${id}.bmp)
  endif()
endforeach()
foreach(id 5517 5518 5519 5520 5521 5522)
  list(APPEND ZX_UIRES_BITMAPS ${ZX_UIRES_DIR}/png${id}.png)
endforeach()
list(APPEND ZX_UIRES_BITMAPS ${ZX_UIRES_DIR}/ico5512.ico)
# The size bar's resize and move cursors.
list(APPEND ZX_UIRES_BITMAPS ${ZX_UIRES_DIR}/cur426.cur ${ZX_UIRES_DIR}/cur153.cur)

if(NOT TARGET zxuibitmaps)
  add_custom_command(OUTPUT ${ZX_UIRES_BITMAPS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/ui/res/genbitmaps.py ${ZX_UIRES_DIR}
    DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/res/genbitmaps.py
    COMMENT "Drawing the user-interface bitmaps")
  add_custom_target(zxuibitmaps DEPENDS ${ZX_UIRES_BITMAPS})
endif()

function(zx_add_ui_resources target rcfile)
  target_sources(${target} PRIVATE ${rcfile})
  set_source_files_properties(${rcfile} PROPERTIES
    OBJECT_DEPENDS "${ZX_UIRES_BITMAPS};${CMAKE_SOURCE_DIR}/src/ui/res/ui.rc;${CMAKE_SOURCE_DIR}/src/ui/res/wizard.rc;${CMAKE_SOURCE_DIR}/src/ui/res/appmove.rc")
  target_include_directories(${target} PRIVATE ${ZX_UIRES_DIR} ${CMAKE_SOURCE_DIR}/src)
  add_dependencies(${target} zxuibitmaps)
  set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/props/props.rc)
  set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/speed/speed.rc)
  set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/wtg/wtg.rc)
  set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/winpe/winpe.rc)
  set_property(SOURCE ${rcfile} APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/tools/portable.rc)
endfunction()
