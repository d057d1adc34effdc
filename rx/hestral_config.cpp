#include "rx/hestral_config.h"

#include <cstring>

#include "board/board_wait.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// Built at program start; shared by every instance of the family.
ProcEntry g_yltra[kHestralFieldCount] = {
    ProcEntry("hestral/swReset"),                             // 0
    ProcEntry("not_defined_for_yltra"),                       // 1
    ProcEntry("btp-sofmsb"),                                  // 2
    ProcEntry("btp-soflsb"),                                  // 3
    ProcEntry("sofErrCnt"),                                   // 4
    ProcEntry("ncrCntMsb"),                                   // 5
    ProcEntry("ncrCntLsb"),                                   // 6
    ProcEntry("hestral/prog"),                                // 7
    ProcEntry("hestral/stats/known_word"),                    // 8
    ProcEntry("hestral/stats/scratch"),                       // 9
    ProcEntry("hestral/stats/map/major"),                     // 10
    ProcEntry("hestral/stats/map/minor"),                     // 11
    ProcEntry("hestral/did"),                                 // 12
    ProcEntry("hestral/fpga-hw-sysid"),                       // 13
    ProcEntry("hestral/syslib-sysid"),                        // 14
    ProcEntry("hestral/stats/term/head"),                     // 15
    ProcEntry("hestral/stats/term/tail"),                     // 16
    ProcEntry("hestral/stats/term/queue"),                    // 17
    ProcEntry("hestral/stats/mode"),                          // 18
    ProcEntry("hestral/stats/cmd"),                           // 19
    ProcEntry("hestral/stats/cmdparam"),                      // 20
    ProcEntry("hestral/stats/cmdres"),                        // 21
    ProcEntry("hestral/stats/dovk/numbytes"),                 // 22
    ProcEntry("hestral/stats/dovk/pkrxt"),                    // 23
    ProcEntry("hestral/stats/dovk/unfrag"),                   // 24
    ProcEntry("hestral/stats/dovk/start"),                    // 25
    ProcEntry("hestral/stats/dovk/mid"),                      // 26
    ProcEntry("hestral/stats/dovk/end"),                      // 27
    ProcEntry("hestral/stats/dovk/myunfrag"),                 // 28
    ProcEntry("hestral/stats/dovk/mystart"),                  // 29
    ProcEntry("hestral/stats/dovk/myid"),                     // 30
    ProcEntry("hestral/stats/dovk/myend"),                    // 31
    ProcEntry("hestral/stats/dovk/crc32err"),                 // 32
    ProcEntry("hestral/stats/dovk/ccerr"),                    // 33
    ProcEntry("hestral/stats/dovk/wl"),                       // 34
    ProcEntry("hestral/stats/dovk/invsel"),                   // 35
    ProcEntry("hestral/stats/dovk/macropacket_count"),        // 36
    ProcEntry("hestral/stats/dovk/acc_packet_count"),         // 37
    ProcEntry("hestral/stats/dovk/dcc_packet_count"),         // 38
    ProcEntry("hestral/stats/dovk/chaff_packet_count"),       // 39
    ProcEntry("hestral/config/dovk/filteron"),                // 40
    ProcEntry("hestral/config/dovk/termaddr"),                // 41
    ProcEntry("hestral/stats/ncr/dacval"),                    // 42
    ProcEntry("hestral/stats/ncr/numrx"),                     // 43
    ProcEntry("hestral/stats/ncr/state"),                     // 44
    ProcEntry("hestral/stats/ncr/adjust"),                    // 45
    ProcEntry("hestral/ncr-dac"),                             // 46
    ProcEntry("hestral/ncr-n-frames"),                        // 47
    ProcEntry("hestral/ncr-m-ticks"),                         // 48
    ProcEntry("hestral/ncr-m-ticks-maintain"),                // 49
    ProcEntry("hestral/ncr-lock-loss-dec-timeout"),           // 50
    ProcEntry("hestral/disable-ncr"),                         // 51
    ProcEntry("hestral/ncr/loss-lock_count"),                 // 52
    ProcEntry("hestral/ncr/init-reenter-cnt"),                // 53
    ProcEntry("hestral/ncr/local-small"),                     // 54
    ProcEntry("hestral/ncr/hlc-small"),                       // 55
    ProcEntry("hestral/ncr/large_diff"),                      // 56
    ProcEntry("hestral/ncr/diff-more"),                       // 57
    ProcEntry("hestral/ncr/diff-less"),                       // 58
    ProcEntry("hestral/ncr/dac-outof-range"),                 // 59
    ProcEntry("hestral/tpm/fsd"),                             // 60
    ProcEntry("hestral/stats/bb/bytesrx"),                    // 61
    ProcEntry("hestral/stats/bb/pktsrx"),                     // 62
    ProcEntry("hestral/stats/bb/outrange"),                   // 63
    ProcEntry("hestral/stats/bb/exceed"),                     // 64
    ProcEntry("hestral/stats/bb/dropto"),                     // 65
    ProcEntry("hestral/stats/bb/misframe"),                   // 66
    ProcEntry("hestral/stats/bb/framefooter-errors"),         // 67
    ProcEntry("hestral/mc/mc_0"),                             // 68
    ProcEntry("hestral/mc/mc_1"),                             // 69
    ProcEntry("hestral/mc/mc_2"),                             // 70
    ProcEntry("hestral/mc/mc_3"),                             // 71
    ProcEntry("hestral/mc/mc_4"),                             // 72
    ProcEntry("hestral/mc/mc_5"),                             // 73
    ProcEntry("hestral/mc/mc_6"),                             // 74
    ProcEntry("hestral/mc/mc_7"),                             // 75
    ProcEntry("hestral/mc/mc_8"),                             // 76
    ProcEntry("hestral/mc/mc_9"),                             // 77
    ProcEntry("hestral/mc/mc_10"),                            // 78
    ProcEntry("hestral/mc/mc_11"),                            // 79
    ProcEntry("hestral/mc/mc_12"),                            // 80
    ProcEntry("hestral/mc/mc_13"),                            // 81
    ProcEntry("hestral/mc/mc_14"),                            // 82
    ProcEntry("hestral/mc/mc_15"),                            // 83
    ProcEntry("hestral/mc/mc_16"),                            // 84
    ProcEntry("hestral/mc/mc_17"),                            // 85
    ProcEntry("hestral/mc/mc_18"),                            // 86
    ProcEntry("hestral/mc/mc_19"),                            // 87
    ProcEntry("hestral/mc/mc_20"),                            // 88
    ProcEntry("hestral/mc/mc_21"),                            // 89
    ProcEntry("hestral/mc/mc_22"),                            // 90
    ProcEntry("hestral/mc/mc_23"),                            // 91
    ProcEntry("hestral/mc/mc_24"),                            // 92
    ProcEntry("hestral/mc/mc_25"),                            // 93
    ProcEntry("hestral/mc/mc_26"),                            // 94
    ProcEntry("hestral/mc/mc_27"),                            // 95
    ProcEntry("hestral/mc/rmt"),                              // 96
    ProcEntry("hestral/sof/reg-update-cnt"),                  // 97
    ProcEntry("hestral/sof/auto-update-cnt"),                 // 98
    ProcEntry("hestral/sof/auto-update-call-cnt"),            // 99
    ProcEntry("hestral/sof/auto-update-nr-cnt"),              // 100
    ProcEntry("hestral/num-consecutive-sof-for-frame-lock"),  // 101
    ProcEntry("hestral/num-missed-sof-for-frame-loss"),       // 102
    ProcEntry("hestral/mcast-wd"),                            // 103
    ProcEntry("hestral/mcast-enable"),                        // 104
    ProcEntry("hestral/mcast_total_count"),                   // 105
    ProcEntry("hestral/mcast_rmt_count"),                     // 106
    ProcEntry("hestral/mcfp-enc/num-pkt-dec"),                // 107
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-ok"),             // 108
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-err"),            // 109
    ProcEntry("hestral/mcfp-enc/num-pkt-invalid-key"),        // 110
    ProcEntry("hestral/mcfp-enc/decryption-status"),          // 111
    ProcEntry("hestral/mcfp-enc/decryption-ready"),           // 112
    ProcEntry("hestral/mcfp-enc/num-pkt-dropped"),            // 113
    ProcEntry("btp-rx-prio"),                                 // 114
    ProcEntry("hestral/debug-reg-mcast-sel"),                 // 115
    ProcEntry("hestral/btp-mask-unmask"),                     // 116
    ProcEntry("hestral/decrypt/enable"),                      // 117
    ProcEntry("not_defined_for_yltra"),                       // 118
    ProcEntry("not_defined_for_yltra"),                       // 119
    ProcEntry("not_defined_for_yltra"),                       // 120
    ProcEntry(nullptr),                                       // 121
    ProcEntry(nullptr),                                       // 122
    ProcEntry(nullptr),                                       // 123
};

ProcEntry g_kelvra[kHestralFieldCount] = {
    ProcEntry("hestral/swReset"),                             // 0
    ProcEntry("ncr-dac"),                                     // 1
    ProcEntry("btp-sofmsb"),                                  // 2
    ProcEntry("btp-soflsb"),                                  // 3
    ProcEntry("sofErrCnt"),                                   // 4
    ProcEntry("ncrCntMsb"),                                   // 5
    ProcEntry("ncrCntLsb"),                                   // 6
    ProcEntry("hestral/prog"),                                // 7
    ProcEntry("hestral/stats/known_word"),                    // 8
    ProcEntry("hestral/stats/scratch"),                       // 9
    ProcEntry("hestral/stats/map/major"),                     // 10
    ProcEntry("hestral/stats/map/minor"),                     // 11
    ProcEntry("hestral/did"),                                 // 12
    ProcEntry("hestral/fpga-hw-sysid"),                       // 13
    ProcEntry("hestral/syslib-sysid"),                        // 14
    ProcEntry("hestral/stats/term/head"),                     // 15
    ProcEntry("hestral/stats/term/tail"),                     // 16
    ProcEntry("hestral/stats/term/queue"),                    // 17
    ProcEntry("hestral/stats/mode"),                          // 18
    ProcEntry("hestral/stats/cmd"),                           // 19
    ProcEntry("hestral/stats/cmdparam"),                      // 20
    ProcEntry("hestral/stats/cmdres"),                        // 21
    ProcEntry("hestral/stats/dovk/numbytes"),                 // 22
    ProcEntry("hestral/stats/dovk/pkrxt"),                    // 23
    ProcEntry("hestral/stats/dovk/unfrag"),                   // 24
    ProcEntry("hestral/stats/dovk/start"),                    // 25
    ProcEntry("hestral/stats/dovk/mid"),                      // 26
    ProcEntry("hestral/stats/dovk/end"),                      // 27
    ProcEntry("hestral/stats/dovk/myunfrag"),                 // 28
    ProcEntry("hestral/stats/dovk/mystart"),                  // 29
    ProcEntry("hestral/stats/dovk/myid"),                     // 30
    ProcEntry("hestral/stats/dovk/myend"),                    // 31
    ProcEntry("hestral/stats/dovk/crc32err"),                 // 32
    ProcEntry("hestral/stats/dovk/ccerr"),                    // 33
    ProcEntry("hestral/stats/dovk/wl"),                       // 34
    ProcEntry("hestral/stats/dovk/invsel"),                   // 35
    ProcEntry("hestral/stats/dovk/macropacket_count"),        // 36
    ProcEntry("hestral/stats/dovk/acc_packet_count"),         // 37
    ProcEntry("hestral/stats/dovk/dcc_packet_count"),         // 38
    ProcEntry("hestral/stats/dovk/chaff_packet_count"),       // 39
    ProcEntry("hestral/config/dovk/filteron"),                // 40
    ProcEntry("hestral/config/dovk/termaddr"),                // 41
    ProcEntry("hestral/stats/ncr/dacval"),                    // 42
    ProcEntry("hestral/stats/ncr/numrx"),                     // 43
    ProcEntry("hestral/stats/ncr/state"),                     // 44
    ProcEntry("hestral/stats/ncr/adjust"),                    // 45
    ProcEntry("hestral/ncr-dac"),                             // 46
    ProcEntry("hestral/ncr-n-frames"),                        // 47
    ProcEntry("hestral/ncr-m-ticks"),                         // 48
    ProcEntry("hestral/ncr-m-ticks-maintain"),                // 49
    ProcEntry("hestral/ncr-lock-loss-dec-timeout"),           // 50
    ProcEntry("hestral/disable-ncr"),                         // 51
    ProcEntry("hestral/ncr/loss-lock_count"),                 // 52
    ProcEntry("hestral/ncr/init-reenter-cnt"),                // 53
    ProcEntry("hestral/ncr/local-small"),                     // 54
    ProcEntry("hestral/ncr/hlc-small"),                       // 55
    ProcEntry("hestral/ncr/large_diff"),                      // 56
    ProcEntry("hestral/ncr/diff-more"),                       // 57
    ProcEntry("hestral/ncr/diff-less"),                       // 58
    ProcEntry("hestral/ncr/dac-outof-range"),                 // 59
    ProcEntry("hestral/tpm/fsd"),                             // 60
    ProcEntry("hestral/stats/bb/bytesrx"),                    // 61
    ProcEntry("hestral/stats/bb/pktsrx"),                     // 62
    ProcEntry("hestral/stats/bb/outrange"),                   // 63
    ProcEntry("hestral/stats/bb/exceed"),                     // 64
    ProcEntry("hestral/stats/bb/dropto"),                     // 65
    ProcEntry("hestral/stats/bb/misframe"),                   // 66
    ProcEntry("hestral/stats/bb/framefooter-errors"),         // 67
    ProcEntry("hestral/mc/mc_0"),                             // 68
    ProcEntry("hestral/mc/mc_1"),                             // 69
    ProcEntry("hestral/mc/mc_2"),                             // 70
    ProcEntry("hestral/mc/mc_3"),                             // 71
    ProcEntry("hestral/mc/mc_4"),                             // 72
    ProcEntry("hestral/mc/mc_5"),                             // 73
    ProcEntry("hestral/mc/mc_6"),                             // 74
    ProcEntry("hestral/mc/mc_7"),                             // 75
    ProcEntry("hestral/mc/mc_8"),                             // 76
    ProcEntry("hestral/mc/mc_9"),                             // 77
    ProcEntry("hestral/mc/mc_10"),                            // 78
    ProcEntry("hestral/mc/mc_11"),                            // 79
    ProcEntry("hestral/mc/mc_12"),                            // 80
    ProcEntry("hestral/mc/mc_13"),                            // 81
    ProcEntry("hestral/mc/mc_14"),                            // 82
    ProcEntry("hestral/mc/mc_15"),                            // 83
    ProcEntry("hestral/mc/mc_16"),                            // 84
    ProcEntry("hestral/mc/mc_17"),                            // 85
    ProcEntry("hestral/mc/mc_18"),                            // 86
    ProcEntry("hestral/mc/mc_19"),                            // 87
    ProcEntry("hestral/mc/mc_20"),                            // 88
    ProcEntry("hestral/mc/mc_21"),                            // 89
    ProcEntry("hestral/mc/mc_22"),                            // 90
    ProcEntry("hestral/mc/mc_23"),                            // 91
    ProcEntry("hestral/mc/mc_24"),                            // 92
    ProcEntry("hestral/mc/mc_25"),                            // 93
    ProcEntry("hestral/mc/mc_26"),                            // 94
    ProcEntry("hestral/mc/mc_27"),                            // 95
    ProcEntry("hestral/mc/rmt"),                              // 96
    ProcEntry("hestral/sof/reg-update-cnt"),                  // 97
    ProcEntry("hestral/sof/auto-update-cnt"),                 // 98
    ProcEntry("hestral/sof/auto-update-call-cnt"),            // 99
    ProcEntry("hestral/sof/auto-update-nr-cnt"),              // 100
    ProcEntry("hestral/num-consecutive-sof-for-frame-lock"),  // 101
    ProcEntry("hestral/num-missed-sof-for-frame-loss"),       // 102
    ProcEntry("hestral/mcast-wd"),                            // 103
    ProcEntry("hestral/mcast-enable"),                        // 104
    ProcEntry("hestral/mcast-total-count"),                   // 105
    ProcEntry("hestral/mcast-rmt-count"),                     // 106
    ProcEntry("hestral/mcfp-enc/num-pkt-dec"),                // 107
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-ok"),             // 108
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-err"),            // 109
    ProcEntry("hestral/mcfp-enc/num-pkt-invalid-key"),        // 110
    ProcEntry("hestral/mcfp-enc/decryption-status"),          // 111
    ProcEntry("hestral/mcfp-enc/decryption-ready"),           // 112
    ProcEntry("hestral/mcfp-enc/num-pkt-dropped"),            // 113
    ProcEntry("btp-rx-prio"),                                 // 114
    ProcEntry("hestral/mcast-sel"),                           // 115
    ProcEntry("hestral/btp-mask-unmask"),                     // 116
    ProcEntry("not_defined_for_kelvra"),                      // 117
    ProcEntry("ssram-memtest/finished"),                      // 118
    ProcEntry("ssram-memtest/wo-result"),                     // 119
    ProcEntry("ssram-memtest/a2d-result"),                    // 120
    ProcEntry(nullptr),                                       // 121
    ProcEntry(nullptr),                                       // 122
    ProcEntry(nullptr),                                       // 123
};

ProcEntry g_vorna[kHestralFieldCount] = {
    ProcEntry("hestral/swReset"),                             // 0
    ProcEntry("ncr-dac"),                                     // 1
    ProcEntry("btp-sofmsb"),                                  // 2
    ProcEntry("btp-soflsb"),                                  // 3
    ProcEntry("sofErrCnt"),                                   // 4
    ProcEntry("ncrCntMsb"),                                   // 5
    ProcEntry("ncrCntLsb"),                                   // 6
    ProcEntry("hestral/prog"),                                // 7
    ProcEntry("hestral/stats/known_word"),                    // 8
    ProcEntry("hestral/stats/scratch"),                       // 9
    ProcEntry("hestral/stats/map/major"),                     // 10
    ProcEntry("hestral/stats/map/minor"),                     // 11
    ProcEntry("hestral/did"),                                 // 12
    ProcEntry("hestral/fpga-hw-sysid"),                       // 13
    ProcEntry("hestral/syslib-sysid"),                        // 14
    ProcEntry("hestral/stats/term/head"),                     // 15
    ProcEntry("hestral/stats/term/tail"),                     // 16
    ProcEntry("hestral/stats/term/queue"),                    // 17
    ProcEntry("hestral/stats/mode"),                          // 18
    ProcEntry("hestral/stats/cmd"),                           // 19
    ProcEntry("hestral/stats/cmdparam"),                      // 20
    ProcEntry("hestral/stats/cmdres"),                        // 21
    ProcEntry("hestral/stats/dovk/numbytes"),                 // 22
    ProcEntry("hestral/stats/dovk/pkrxt"),                    // 23
    ProcEntry("hestral/stats/dovk/unfrag"),                   // 24
    ProcEntry("hestral/stats/dovk/start"),                    // 25
    ProcEntry("hestral/stats/dovk/mid"),                      // 26
    ProcEntry("hestral/stats/dovk/end"),                      // 27
    ProcEntry("hestral/stats/dovk/myunfrag"),                 // 28
    ProcEntry("hestral/stats/dovk/mystart"),                  // 29
    ProcEntry("hestral/stats/dovk/myid"),                     // 30
    ProcEntry("hestral/stats/dovk/myend"),                    // 31
    ProcEntry("hestral/stats/dovk/crc32err"),                 // 32
    ProcEntry("hestral/stats/dovk/ccerr"),                    // 33
    ProcEntry("hestral/stats/dovk/wl"),                       // 34
    ProcEntry("hestral/stats/dovk/invsel"),                   // 35
    ProcEntry("hestral/stats/dovk/macropacket_count"),        // 36
    ProcEntry("hestral/stats/dovk/acc_packet_count"),         // 37
    ProcEntry("hestral/stats/dovk/dcc_packet_count"),         // 38
    ProcEntry("hestral/stats/dovk/chaff_packet_count"),       // 39
    ProcEntry("hestral/config/dovk/filteron"),                // 40
    ProcEntry("hestral/config/dovk/termaddr"),                // 41
    ProcEntry("hestral/stats/ncr/dacval"),                    // 42
    ProcEntry("hestral/stats/ncr/numrx"),                     // 43
    ProcEntry("hestral/stats/ncr/state"),                     // 44
    ProcEntry("hestral/stats/ncr/adjust"),                    // 45
    ProcEntry("hestral/ncr-dac"),                             // 46
    ProcEntry("hestral/ncr-n-frames"),                        // 47
    ProcEntry("hestral/ncr-m-ticks"),                         // 48
    ProcEntry("hestral/ncr-m-ticks-maintain"),                // 49
    ProcEntry("hestral/ncr-lock-loss-dec-timeout"),           // 50
    ProcEntry("hestral/disable-ncr"),                         // 51
    ProcEntry("hestral/ncr/loss-lock_count"),                 // 52
    ProcEntry("hestral/ncr/init-reenter-cnt"),                // 53
    ProcEntry("hestral/ncr/local-small"),                     // 54
    ProcEntry("hestral/ncr/hlc-small"),                       // 55
    ProcEntry("hestral/ncr/large_diff"),                      // 56
    ProcEntry("hestral/ncr/diff-more"),                       // 57
    ProcEntry("hestral/ncr/diff-less"),                       // 58
    ProcEntry("hestral/ncr/dac-outof-range"),                 // 59
    ProcEntry("hestral/tpm/fsd"),                             // 60
    ProcEntry("hestral/stats/bb/bytesrx"),                    // 61
    ProcEntry("hestral/stats/bb/pktsrx"),                     // 62
    ProcEntry("hestral/stats/bb/outrange"),                   // 63
    ProcEntry("hestral/stats/bb/exceed"),                     // 64
    ProcEntry("hestral/stats/bb/dropto"),                     // 65
    ProcEntry("hestral/stats/bb/misframe"),                   // 66
    ProcEntry("hestral/stats/bb/framefooter-errors"),         // 67
    ProcEntry("hestral/mc/mc_0"),                             // 68
    ProcEntry("hestral/mc/mc_1"),                             // 69
    ProcEntry("hestral/mc/mc_2"),                             // 70
    ProcEntry("hestral/mc/mc_3"),                             // 71
    ProcEntry("hestral/mc/mc_4"),                             // 72
    ProcEntry("hestral/mc/mc_5"),                             // 73
    ProcEntry("hestral/mc/mc_6"),                             // 74
    ProcEntry("hestral/mc/mc_7"),                             // 75
    ProcEntry("hestral/mc/mc_8"),                             // 76
    ProcEntry("hestral/mc/mc_9"),                             // 77
    ProcEntry("hestral/mc/mc_10"),                            // 78
    ProcEntry("hestral/mc/mc_11"),                            // 79
    ProcEntry("hestral/mc/mc_12"),                            // 80
    ProcEntry("hestral/mc/mc_13"),                            // 81
    ProcEntry("hestral/mc/mc_14"),                            // 82
    ProcEntry("hestral/mc/mc_15"),                            // 83
    ProcEntry("hestral/mc/mc_16"),                            // 84
    ProcEntry("hestral/mc/mc_17"),                            // 85
    ProcEntry("hestral/mc/mc_18"),                            // 86
    ProcEntry("hestral/mc/mc_19"),                            // 87
    ProcEntry("hestral/mc/mc_20"),                            // 88
    ProcEntry("hestral/mc/mc_21"),                            // 89
    ProcEntry("hestral/mc/mc_22"),                            // 90
    ProcEntry("hestral/mc/mc_23"),                            // 91
    ProcEntry("hestral/mc/mc_24"),                            // 92
    ProcEntry("hestral/mc/mc_25"),                            // 93
    ProcEntry("hestral/mc/mc_26"),                            // 94
    ProcEntry("hestral/mc/mc_27"),                            // 95
    ProcEntry("hestral/mc/rmt"),                              // 96
    ProcEntry("hestral/sof/reg-update-cnt"),                  // 97
    ProcEntry("hestral/sof/auto-update-cnt"),                 // 98
    ProcEntry("hestral/sof/auto-update-call-cnt"),            // 99
    ProcEntry("hestral/sof/auto-update-nr-cnt"),              // 100
    ProcEntry("hestral/num-consecutive-sof-for-frame-lock"),  // 101
    ProcEntry("hestral/num-missed-sof-for-frame-loss"),       // 102
    ProcEntry("hestral/mcast-wd"),                            // 103
    ProcEntry("hestral/mcast-enable"),                        // 104
    ProcEntry("hestral/mcast-total-count"),                   // 105
    ProcEntry("hestral/mcast-rmt-count"),                     // 106
    ProcEntry("hestral/mcfp-enc/num-pkt-dec"),                // 107
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-ok"),             // 108
    ProcEntry("hestral/mcfp-enc/num-pkt-dec-err"),            // 109
    ProcEntry("hestral/mcfp-enc/num-pkt-invalid-key"),        // 110
    ProcEntry("hestral/mcfp-enc/decryption-status"),          // 111
    ProcEntry("hestral/mcfp-enc/decryption-ready"),           // 112
    ProcEntry("hestral/mcfp-enc/num-pkt-dropped"),            // 113
    ProcEntry("btp-rx-prio"),                                 // 114
    ProcEntry("hestral/mcast-sel"),                           // 115
    ProcEntry("hestral/btp-mask-unmask"),                     // 116
    ProcEntry("not_defined_for_vorna"),                       // 117
    ProcEntry("not_defined_for_vorna"),                       // 118
    ProcEntry("not_defined_for_vorna"),                       // 119
    ProcEntry("not_defined_for_vorna"),                       // 120
    ProcEntry("rx-pdm/switch"),                               // 121
    ProcEntry("rx-pdm/on"),                                   // 122
    ProcEntry("rx-pdm/reset"),                                // 123
};

constexpr const char* kSecondaryDir = "/proc/fpga/pci/brd-ctrl/";

}  // namespace

uint32_t ModcodCounters::Word(size_t index) const {
    if (index >= kModcodCountersBytes / 4) return 0;
    const uint8_t* p = m_bytes + index * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ModcodCounters::IsZero() const {
    for (uint8_t byte : m_bytes)
        if (byte) return false;
    return true;
}

ProcEntry* HestralFieldTable(uint32_t family) {
    switch (family) {
        case 1:
            return g_yltra;
        case 4:
            return g_kelvra;
        case 6:
            return g_vorna;
        default:
            return nullptr;
    }
}

HestralConfig::HestralConfig(uint32_t id) : ProcIntf(id) {
    std::strcpy(m_secondary_dir, kSecondaryDir);
}

void HestralConfig::UseTable(ProcEntry* table, const char* directory) {
    m_table = table;
    SetProcDir(directory);
}

const char* HestralConfig::GetProcDir(uint32_t) const { return m_proc_dir; }

bool HestralConfig::ReadField(uint32_t index, uint32_t& out) {
    return m_table && index < kHestralFieldCount && m_table[index].Get(GetProcDir(index), out);
}

uint32_t HestralConfig::GetField(uint32_t index) {
    uint32_t value = 0;
    if (!ReadField(index, value)) return 0;
    return value;
}

bool HestralConfig::SetField(uint32_t index, uint32_t value) {
    return m_table && index < kHestralFieldCount && m_table[index].Set(GetProcDir(index), value);
}

int HestralConfig::ReadFieldRaw(uint32_t index, void* buffer, size_t length) {
    if (!m_table || index >= kHestralFieldCount) return -1;
    return m_table[index].ReadRaw(GetProcDir(index), buffer, length);
}

bool HestralConfig::WriteFieldRaw(uint32_t index, const void* buffer, size_t length) {
    return m_table && index < kHestralFieldCount &&
           m_table[index].WriteRaw(GetProcDir(index), buffer, length);
}

uint32_t HestralConfig::GetSecondaryField(uint32_t index) {
    uint32_t value = 0;
    if (!m_table || index >= kHestralFieldCount || !m_table[index].Get(m_secondary_dir, value))
        return 0;
    return value;
}

bool HestralConfig::SetSecondaryField(uint32_t index, uint32_t value) {
    return m_table && index < kHestralFieldCount && m_table[index].Set(m_secondary_dir, value);
}

void HestralConfig::ReleaseSwReset() {
    SetField(kHfSwReset, 0);
    SetField(kHfKnownWord, kHestralKnownWord);
}

void HestralConfig::GetBbFrameStats(BbFrameStats& record) {
    record.m_words[2] = GetField(61);
    record.m_words[3] = GetField(62);
    record.m_words[4] = GetField(63);
    record.m_words[5] = GetField(64);
    record.m_words[6] = GetField(65);
    record.m_words[8] = GetField(66);
    record.m_words[9] = GetField(67);
}

void HestralConfig::GetDovkStats(DovkStats& record) {
    // Word of the record for each field, in the order the fields are read.
    static const std::pair<uint32_t, uint32_t> kOrder[] = {
        {22, 0},  {23, 2},  {32, 3},  {35, 5},  {33, 6},  {34, 10}, {24, 15},
        {25, 16}, {26, 17}, {27, 18}, {28, 19}, {29, 20}, {30, 21}, {31, 22},
        {36, 28}, {37, 29}, {38, 30}, {39, 31}, {40, 24}, {41, 25},
    };
    for (const auto& [field, word] : kOrder) record.m_words[word] = GetField(field);
}

void HestralConfig::GetNcrStats(NcrStats& record) {
    static const std::pair<uint32_t, uint32_t> kOrder[] = {
        {42, 2}, {43, 3}, {44, 4},  {45, 5},  {52, 6},  {53, 7},
        {54, 8}, {55, 9}, {56, 10}, {57, 11}, {58, 12}, {59, 13},
    };
    for (const auto& [field, word] : kOrder) record.m_words[word] = GetField(field);
}

int HestralConfig::ReadRemoteModcodStats(uint8_t* buffer) {
    if (!buffer) return -1;
    return ReadFieldRaw(kHfRemoteModcods, buffer, kRemoteModcodBytes);
}

bool HestralConfig::ReadModcodStats(uint32_t modcod, ModcodCounters& counters) {
    if (modcod >= kHestralModcodCount) return false;
    ModcodCounters read;
    int got = ReadFieldRaw(kHfModcodFirst + modcod, read.m_bytes, kModcodCountersBytes);
    if (got != static_cast<int>(kModcodCountersBytes)) return false;
    counters = read;
    return true;
}

void HestralConfig::SetTermFilter(uint32_t address, uint32_t filter) {
    SetField(kHfFilterOn, filter);
    SetField(kHfTermAddr, address | 0x8000);
}

void HestralConfig::SetNcrConfig(uint32_t frames, uint32_t ticks, uint32_t ticks_maintain,
                                 uint16_t lock_loss_timeout, uint32_t consecutive_sof,
                                 uint32_t missed_sof) {
    SetField(kHfNcrNFrames, frames);
    SetField(kHfNcrMTicks, ticks);
    SetField(kHfNcrMTicksMaintain, ticks_maintain);
    SetField(kHfNcrLockLossTimeout, lock_loss_timeout);
    SetField(kHfConsecutiveSof, consecutive_sof);
    SetField(kHfMissedSof, missed_sof);
}

uint32_t HestralConfig::TakeMcastTotalCount() {
    SetField(kHfMcastTotal, 0);
    return GetField(kHfMcastTotal);
}

uint32_t HestralConfig::TakeMcastRmtCount() {
    SetField(kHfMcastRmt, 0);
    return GetField(kHfMcastRmt);
}

YltraHestralConfig::YltraHestralConfig(uint32_t id) : HestralConfig(id) {
    UseTable(g_yltra, "/proc/fpga/dvbs2/demod/");
}

KelvraHestralConfig::KelvraHestralConfig(uint32_t id) : HestralConfig(id) {
    UseTable(g_kelvra, "/proc/fpga/dvbs2/rx1/");
}

void KelvraHestralConfig::RunSsramTest() {
    constexpr uint32_t kMaxFailedPolls = 101;
    TraceLevelPrintf(0, "Checking SSRAM test complete...");
    uint32_t failed = 0;
    bool timed_out = false;
    while (GetSecondaryField(kHfSsramFinished) == 0) {
        if (failed == kMaxFailedPolls) {
            timed_out = true;
            break;
        }
        ++failed;
        BoardWaitMs(10);
        TraceLevelPrintf(0, ".");
    }
    if (timed_out || GetSecondaryField(kHfSsramFinished) == 0)
        TraceLevelPrintf(0, "\nSSRAM Test timed out\n");
    bool wo = GetSecondaryField(kHfSsramWoResult) != 0;
    bool a2d = GetSecondaryField(kHfSsramA2dResult) != 0;
    TraceLevelPrintf(0, "\nSSRAM test completed:  WO[%s] A2D[%s]\n", wo ? "passed" : "failed",
                     a2d ? "passed" : "failed");
}

VornaHestralConfig::VornaHestralConfig(uint32_t id) : HestralConfig(id) {
    uint32_t path = id & 0x30;
    UseTable(g_vorna, path == 0x20   ? "/proc/fpga/dvbs2/rx1/"
                      : path == 0x30 ? "/proc/fpga/dvbs2/rx2/"
                                     : "/proc/fpga/");
}

void VornaHestralConfig::EnableRxPdm() {
    SetSecondaryField(kHfRxPdmSwitch, 1);
    SetSecondaryField(kHfRxPdmOn, 1);
    SetSecondaryField(kHfRxPdmReset, 1);
}

}  // namespace Morvane
