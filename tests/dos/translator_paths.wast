;; Paths of the translator that the core test suite does not reach: its
;; shortcuts for constant operands and for narrow locals, a comparison
;; taken by the instruction after it.
(module
  ;; A constant on the left of an ordered compare: the relation swapped.
  (func (export "three_lt_s") (param i32) (result i32) (i32.lt_s (i32.const 3) (local.get 0)))
  (func (export "three_gt_u") (param i32) (result i32) (i32.gt_u (i32.const 3) (local.get 0)))
  (func (export "three_le_s") (param i32) (result i32) (i32.le_s (i32.const 3) (local.get 0)))
  (func (export "three_ge_u") (param i32) (result i32) (i32.ge_u (i32.const 3) (local.get 0)))
  ;; A local that takes 32-bit values, through a loop that writes it.
  (func (export "shift_up") (param i32) (result i32) (local i32 i32)
    (local.set 1 (i32.const 1))
    (block
      (loop
        (br_if 1 (i32.eqz (local.get 0)))
        (local.set 1 (i32.shl (local.get 1) (i32.const 4)))
        (local.set 0 (i32.sub (local.get 0) (i32.const 1)))
        (br 0)))
    (local.get 1))
  ;; An i64 local, and a 32-bit local from an i64 value.
  (func (export "wrap_high") (param i64) (result i32) (local i32)
    (local.set 1 (i32.wrap_i64 (i64.shr_u (local.get 0) (i64.const 8))))
    (local.get 1))
  ;; A divisor known to be 0 traps when it is reached, not before.
  (func (export "divide_by_zero") (param i32) (result i32)
    (if (result i32) (local.get 0)
      (then (i32.div_u (local.get 0) (i32.const 0)))
      (else (i32.const 9))))
  ;; A comparison of two sums, then a third sum in the slot of the second.
  (func (export "less_then_sum") (param i64 i64 i64) (result i32)
    (i32.add
      (i64.lt_u (i64.add (local.get 0) (local.get 1)) (i64.add (local.get 1) (local.get 2)))
      (i32.wrap_i64 (i64.add (local.get 2) (local.get 2)))))
  ;; The same for i32: a comparison of two selects' results, then a third
  ;; select into the slot of the second.
  (func (export "less_then_select") (param i32 i32 i32) (result i32)
    (i32.add
      (i32.lt_u (select (local.get 0) (local.get 1) (local.get 2))
                (select (local.get 1) (local.get 0) (local.get 2)))
      (select (local.get 2) (local.get 2) (local.get 2))))
  ;; The smaller of two i64 values: a comparison that select takes.
  (func (export "smaller") (param i64 i64) (result i64)
    (select (local.get 0) (local.get 1) (i64.lt_s (local.get 0) (local.get 1))))
  ;; A value set afresh in each outer iteration and carried around the inner
  ;; loop, beside one that lives within an inner iteration: their registers
  ;; must not meet.
  (func (export "nested_sums") (param i32) (result i32) (local i32 i32 i32 i32)
    (local.set 4 (i32.and (local.get 0) (i32.const 15)))
    (block
      (loop
        (br_if 1 (i32.eqz (local.get 4)))
        (local.set 2 (i32.and (local.get 4) (i32.const 7)))
        (loop
          (local.set 2 (i32.and (i32.add (local.get 2) (i32.const 5)) (i32.const 63)))
          (local.set 3 (i32.mul (local.get 2) (i32.const 3)))
          (local.set 1 (i32.add (local.get 1) (local.get 3)))
          (br_if 0 (i32.lt_u (local.get 3) (i32.const 100))))
        (local.set 4 (i32.sub (local.get 4) (i32.const 1)))
        (br 0)))
    (local.get 1))
)
(assert_return (invoke "nested_sums" (i32.const 4)) (i32.const 1773))
(assert_return (invoke "nested_sums" (i32.const 1)) (i32.const 441))
(assert_return (invoke "nested_sums" (i32.const 0)) (i32.const 0))
(assert_return (invoke "three_lt_s" (i32.const 4)) (i32.const 1))
(assert_return (invoke "three_lt_s" (i32.const 3)) (i32.const 0))
(assert_return (invoke "three_lt_s" (i32.const -4)) (i32.const 0))
(assert_return (invoke "three_gt_u" (i32.const 2)) (i32.const 1))
(assert_return (invoke "three_gt_u" (i32.const 3)) (i32.const 0))
(assert_return (invoke "three_gt_u" (i32.const -1)) (i32.const 0))
(assert_return (invoke "three_le_s" (i32.const 3)) (i32.const 1))
(assert_return (invoke "three_le_s" (i32.const 2)) (i32.const 0))
(assert_return (invoke "three_ge_u" (i32.const 3)) (i32.const 1))
(assert_return (invoke "three_ge_u" (i32.const 4)) (i32.const 0))
(assert_return (invoke "shift_up" (i32.const 0)) (i32.const 1))
(assert_return (invoke "shift_up" (i32.const 5)) (i32.const 0x100000))
(assert_return (invoke "shift_up" (i32.const 7)) (i32.const 0x10000000))
(assert_return (invoke "wrap_high" (i64.const 0x0123456789ABCDEF)) (i32.const 0x6789ABCD))
(assert_return (invoke "divide_by_zero" (i32.const 0)) (i32.const 9))
(assert_trap (invoke "divide_by_zero" (i32.const 7)) "integer divide by zero")
(assert_return (invoke "smaller" (i64.const -5) (i64.const 3)) (i64.const -5))
(assert_return (invoke "smaller" (i64.const 3) (i64.const -5)) (i64.const -5))
(assert_return (invoke "smaller" (i64.const 0x100000000) (i64.const 0xFFFFFFFF)) (i64.const 0xFFFFFFFF))
(assert_return (invoke "less_then_sum" (i64.const 1) (i64.const 5) (i64.const 3)) (i32.const 7))
(assert_return (invoke "less_then_sum" (i64.const 9) (i64.const 2) (i64.const 3)) (i32.const 6))
(assert_return (invoke "less_then_select" (i32.const 4) (i32.const 5) (i32.const 3)) (i32.const 4))
(assert_return (invoke "less_then_select" (i32.const 5) (i32.const 4) (i32.const 3)) (i32.const 3))

;; The back end's own paths: loop counters bounded by their loop's test,
;; a byte product and a 16-bit division by a constant, values kept in SI
;; and DI across calls of a function that keeps its own there.
(module
  ;; A counter tested != N: within N, here past 16 bits.
  (func (export "count_to") (result i32) (local i32)
    (loop (br_if 0 (i32.ne (local.tee 0 (i32.add (local.get 0) (i32.const 1))) (i32.const 70000))))
    (local.get 0))
  ;; A counter tested < N, not reset when the loop around starts it again:
  ;; past N - 1 + k, here past 16 bits.
  (func (export "count_again") (result i32) (local i32 i32)
    (loop
      (loop (br_if 0 (i32.lt_u (local.tee 0 (i32.add (local.get 0) (i32.const 1000)))
                               (i32.const 60000))))
      (br_if 0 (i32.lt_u (local.tee 1 (i32.add (local.get 1) (i32.const 1))) (i32.const 10))))
    (local.get 0))
  ;; A counter that starts past its limit, its one step past 16 bits.
  (func (export "count_from_above") (result i32) (local i32)
    (local.set 0 (i32.const 65530))
    (loop (br_if 0 (i32.lt_u (local.tee 0 (i32.add (local.get 0) (i32.const 10))) (i32.const 200))))
    (local.get 0))
  ;; A byte times a byte as a signed 16-bit value, by 255, plus 1, a byte.
  (func (export "pixel") (param i32 i32) (result i32)
    (i32.and
      (i32.add
        (i32.div_s
          (i32.shr_s (i32.shl (i32.mul (i32.and (local.get 0) (i32.const 255))
                                       (i32.and (local.get 1) (i32.const 255)))
                              (i32.const 16))
                     (i32.const 16))
          (i32.const 255))
        (i32.const 1))
      (i32.const 255)))
  (func (export "rem_u_16") (param i32) (result i32)
    (i32.rem_u (i32.and (local.get 0) (i32.const 0xFFFF)) (i32.const 7)))
  (func (export "rem_s_16") (param i32) (result i32)
    (i32.rem_s (i32.shr_s (i32.shl (local.get 0) (i32.const 16)) (i32.const 16)) (i32.const 255)))
  ;; The high half of a 32 x 32-bit product, made in line.
  (func (export "multiply_high") (param i64 i64) (result i64)
    (i64.shr_u (i64.mul (i64.extend_i32_u (i32.wrap_i64 (local.get 0)))
                        (i64.extend_i32_u (i32.wrap_i64 (local.get 1))))
               (i64.const 32)))
  (func (export "multiply_high_by_constant") (param i64) (result i64)
    (i64.shr_u (i64.mul (i64.extend_i32_u (i32.wrap_i64 (local.get 0))) (i64.const 0xFFFF8001))
               (i64.const 32)))
  ;; 0 + 1 + ... + (n - 1), its sum kept in 16 bits.
  (func $triangle (param i32) (result i32) (local i32 i32)
    (loop
      (local.set 2 (i32.and (i32.add (local.get 2) (local.get 1)) (i32.const 0xFFFF)))
      (br_if 0 (i32.lt_u (local.tee 1 (i32.add (local.get 1) (i32.const 1))) (local.get 0))))
    (local.get 2))
  ;; The triangles of 0 to 19, summed: C(20, 3).
  (func (export "calls_in_loop") (result i32) (local i32 i32)
    (loop
      (local.set 1 (i32.and (i32.add (local.get 1) (call $triangle (local.get 0)))
                            (i32.const 0xFFFF)))
      (br_if 0 (i32.lt_u (local.tee 0 (i32.add (local.get 0) (i32.const 1))) (i32.const 20))))
    (i32.add (local.get 1) (local.get 0))))
(assert_return (invoke "count_to") (i32.const 70000))
(assert_return (invoke "count_again") (i32.const 69000))
(assert_return (invoke "count_from_above") (i32.const 65540))
(assert_return (invoke "pixel" (i32.const 255) (i32.const 255)) (i32.const 255))
(assert_return (invoke "pixel" (i32.const 200) (i32.const 100)) (i32.const 79))
(assert_return (invoke "pixel" (i32.const 0x1FF) (i32.const 2)) (i32.const 3))
(assert_return (invoke "rem_u_16" (i32.const 0x1FFFF)) (i32.const 1))
(assert_return (invoke "rem_s_16" (i32.const 0x8000)) (i32.const -128))
(assert_return (invoke "rem_s_16" (i32.const 0x17FFF)) (i32.const 127))
(assert_return (invoke "calls_in_loop") (i32.const 1160))
(assert_return (invoke "multiply_high" (i64.const 0xFFFFFFFF) (i64.const 0xFFFFFFFF)) (i64.const 0xFFFFFFFE))
(assert_return (invoke "multiply_high" (i64.const 0x12345678) (i64.const 0x9ABCDEF0)) (i64.const 0xB00EA4E))
(assert_return (invoke "multiply_high" (i64.const 0xFFFF0001) (i64.const 0x1FFFF)) (i64.const 0x1FFFD))
(assert_return (invoke "multiply_high" (i64.const 0x78000FFFF) (i64.const 0x8000FFFF)) (i64.const 0x4000FFFF))
(assert_return (invoke "multiply_high_by_constant" (i64.const 0xFFFFFFFF)) (i64.const 0xFFFF8000))
;; What the random programs found (tests/dos/random_wasm.py): a comparison
;; not yet made, made while another operand waits in AX..DX or as a count.
(module
  ;; A rotation by a comparison, and a shift: made before the value is loaded.
  (func (export "rotate_by_comparison") (param i32) (result i32)
    (i32.rotr (i32.const -222) (i32.ne (local.get 0) (i32.const 5))))
  (func (export "rotate_by_i64_comparison") (param i64) (result i32)
    (i32.rotl (i32.const 0x12345678) (i64.lt_u (local.get 0) (i64.const 0x100000000))))
  (func (export "shift_by_comparison") (param i32 i32) (result i32)
    (i32.shl (local.get 0) (i32.le_s (local.get 1) (i32.const 3))))
  ;; Two comparisons, the operands of one sum.
  (func (export "two_comparisons") (param i64 i64) (result i32)
    (i32.sub (i64.eq (local.get 0) (local.get 1)) (i64.lt_s (local.get 0) (local.get 1))))
  ;; A select whose condition waits in registers, with a comparison.
  (func (export "select_on_sum") (param i32 i32) (result i32)
    (select (i32.lt_u (local.get 0) (local.get 1)) (i32.const 7)
            (i32.add (local.get 0) (local.get 1))))
  ;; A parameter given a one-bit value, read back as a word: its high byte
  ;; still holds what the caller passed.
  (func (export "parameter_set_narrow") (param i32 i32) (result i32)
    (local.set 1 (i32.le_u (local.get 0) (i32.const 1000)))
    (i32.wrap_i64 (i64.extend_i32_s (local.get 1))))
  ;; A comparison of a comparison, made while a shift's result waits in
  ;; CX:BX for the sum.
  (func (export "comparison_beside_shift") (param i32) (result i32)
    (i32.or (i32.lt_s (i32.gt_u (local.get 0) (local.get 0))
                      (i32.xor (i32.const -147) (local.get 0)))
            (i32.shl (i32.extend8_s (i32.const 176)) (i32.extend16_s (i32.const -1542947382)))))
  ;; A comparison's operands made into slots while the sum's first operand
  ;; waits in one of its own: theirs lie past it.
  (func (export "comparison_beside_sum") (result i32) (local i32 i64 i32)
    (local.set 2 (i32.const 16226304))
    (i32.add (i32.rotr (local.get 2) (local.get 0))
             (i32.eq (i32.div_s (local.tee 0 (i32.const 56147)) (local.get 2))
                     (i64.ge_u (i64.const 3) (local.get 1)))))
  ;; An i64 local copied word by word through AX while a remainder waits
  ;; there.
  (func (export "remainder_then_i64_copy") (param i64) (result i32) (local i64)
    (local.set 1 (local.get 0))
    (i32.rotr (i32.rem_u (i32.const 1) (i32.const 5))
              (i32.shr_s (i32.wrap_i64 (local.tee 1 (local.get 1))) (i32.const 0)))))
(assert_return (invoke "rotate_by_comparison" (i32.const 5)) (i32.const -222))
(assert_return (invoke "rotate_by_comparison" (i32.const 6)) (i32.const 2147483537))
(assert_return (invoke "rotate_by_i64_comparison" (i64.const 7)) (i32.const 0x2468ACF0))
(assert_return (invoke "rotate_by_i64_comparison" (i64.const 0x100000000)) (i32.const 0x12345678))
(assert_return (invoke "shift_by_comparison" (i32.const 0x40000001) (i32.const 3)) (i32.const 0x80000002))
(assert_return (invoke "shift_by_comparison" (i32.const 0x40000001) (i32.const 4)) (i32.const 0x40000001))
(assert_return (invoke "two_comparisons" (i64.const 2) (i64.const 3)) (i32.const -1))
(assert_return (invoke "two_comparisons" (i64.const 3) (i64.const 3)) (i32.const 1))
(assert_return (invoke "two_comparisons" (i64.const 4) (i64.const 3)) (i32.const 0))
(assert_return (invoke "select_on_sum" (i32.const 1) (i32.const 2)) (i32.const 1))
(assert_return (invoke "select_on_sum" (i32.const 3) (i32.const -3)) (i32.const 7))
(assert_return (invoke "parameter_set_narrow" (i32.const 63) (i32.const 42852)) (i32.const 1))
(assert_return (invoke "parameter_set_narrow" (i32.const 2000) (i32.const 256)) (i32.const 0))
(assert_return (invoke "remainder_then_i64_copy" (i64.const 1)) (i32.const -2147483648))
(assert_return (invoke "remainder_then_i64_copy" (i64.const 31)) (i32.const 2))
(assert_return (invoke "comparison_beside_sum") (i32.const 16226304))
(assert_return (invoke "comparison_beside_shift" (i32.const 3)) (i32.const -81920))
(assert_return (invoke "comparison_beside_shift" (i32.const -300)) (i32.const -81919))
;; A 32-bit dividend by a divisor of 16 bits: two DIVs in line, and a
;; divisor of 0 still traps.
(module
  (func (export "divide_by_word_constant") (param i32) (result i32)
    (i32.div_u (local.get 0) (i32.const 0xFFFF)))
  (func (export "remainder_by_word_constant") (param i32) (result i32)
    (i32.rem_u (local.get 0) (i32.const 255)))
  (func (export "divide_by_word") (param i32 i32) (result i32)
    (i32.div_u (local.get 0) (i32.and (local.get 1) (i32.const 0xFFFF))))
  (func (export "remainder_by_word") (param i32 i32) (result i32)
    (i32.rem_u (local.get 0) (i32.and (local.get 1) (i32.const 0xFFFF)))))
(assert_return (invoke "divide_by_word_constant" (i32.const -1)) (i32.const 0x10001))
(assert_return (invoke "divide_by_word_constant" (i32.const 0xFFFE)) (i32.const 0))
(assert_return (invoke "remainder_by_word_constant" (i32.const -1)) (i32.const 0))
(assert_return (invoke "remainder_by_word_constant" (i32.const 0x12345678)) (i32.const 0x15))
(assert_return (invoke "divide_by_word" (i32.const 0x12345678) (i32.const 0x51234)) (i32.const 0x10004))
(assert_return (invoke "divide_by_word" (i32.const -1) (i32.const 1)) (i32.const -1))
(assert_return (invoke "remainder_by_word" (i32.const 0x12345678) (i32.const 0x1234)) (i32.const 0x0DA8))
(assert_trap (invoke "divide_by_word" (i32.const 5) (i32.const 0x10000)) "integer divide by zero")
(assert_trap (invoke "remainder_by_word" (i32.const 5) (i32.const 0)) "integer divide by zero")
;; The back end's own rules. A loop counter is as wide as the limit its
;; test stops it at: counting to 300 needs 9 bits, so its square is no
;; product of bytes. An unsigned compare in a branch, equal operands
;; included. Values that live across a call, which keeps only SI and DI.
;; A 16-bit dividend by -1 is no IDIV (-32768 / -1 does not fit 16 bits).
;; Constants compared signed, folded. A constant less a value is as narrow
;; as the constant only where the value cannot exceed it. A signed compare
;; whose highest words are known equal compares the rest unsigned. A parameter is as narrow as every
;; call passes it, and no narrower.
(module
  (memory 1)
  (data (i32.const 100) "\2a")
  (func (export "squares_below_300") (result i32) (local i32 i32)
    (loop $count
      (local.set 1 (i32.add (local.get 1) (i32.mul (local.get 0) (local.get 0))))
      (br_if $count (i32.ne (local.tee 0 (i32.add (local.get 0) (i32.const 1)))
                            (i32.const 300))))
    (local.get 1))
  (func (export "below") (param i32 i32) (result i32)
    (if (result i32) (i32.lt_u (local.get 0) (local.get 1))
      (then (i32.const 1)) (else (i32.const 2))))
  (func $read_byte (param i32) (result i32)
    (i32.add (i32.load8_u (local.get 0)) (i32.load8_u offset=1 (local.get 0))))
  (func (export "kept_across_call") (param i32 i32 i32) (result i32) (local i32 i32 i32 i32)
    (local.set 3 (i32.mul (local.get 0) (i32.const 3)))
    (local.set 4 (i32.mul (local.get 1) (i32.const 5)))
    (local.set 5 (i32.mul (local.get 2) (i32.const 7)))
    (local.set 6 (call $read_byte (local.get 0)))
    (i32.add (i32.add (i32.add (local.get 3) (local.get 4)) (local.get 5)) (local.get 6)))
  (func (export "half_by_minus_one") (param i32) (result i32)
    (i32.div_s (i32.extend16_s (local.get 0)) (i32.const -1)))
  (func (export "half_by_seven") (param i32) (result i32)
    (i32.rem_s (i32.extend16_s (local.get 0)) (i32.const 7)))
  (func (export "folded_signed") (result i32)
    (i32.add (i32.lt_s (i32.const -1) (i32.const 1))
             (i32.shl (i64.gt_s (i64.const 1) (i64.const -1)) (i32.const 1))))
  (func (export "constant_less_shifted") (param i64) (result i64)
    (i64.sub (i64.const 1000) (i64.shr_u (local.get 0) (i64.const 54))))
  (func (export "constant_less_small") (param i64) (result i64)
    (i64.mul (i64.sub (i64.const 5000) (i64.shr_u (local.get 0) (i64.const 54)))
             (i64.const 0x100000000)))
  (func (export "signed_of_unsigned_words") (param i32) (result i32)
    (i64.ge_s (i64.const 35) (i64.extend_i32_u (local.get 0))))
  (func $scaled (param i32 i32) (result i32)
    (i32.mul (local.get 0) (local.get 1)))
  (func (export "narrow_and_wide_calls") (param i32) (result i32)
    (i32.add (i32.add (call $scaled (i32.and (local.get 0) (i32.const 255)) (i32.const 200))
                      (call $scaled (local.get 0) (i32.const 300)))
             (call $scaled (i32.and (local.get 0) (i32.const 255)) (i32.const 2)))))
(assert_return (invoke "squares_below_300") (i32.const 8955050))
(assert_return (invoke "below" (i32.const 3) (i32.const 5)) (i32.const 1))
(assert_return (invoke "below" (i32.const 4) (i32.const 4)) (i32.const 2))
(assert_return (invoke "below" (i32.const -1) (i32.const 3)) (i32.const 2))
(assert_return (invoke "kept_across_call" (i32.const 100) (i32.const 1000) (i32.const 9)) (i32.const 5405))
(assert_return (invoke "half_by_minus_one" (i32.const 0x8000)) (i32.const 32768))
(assert_return (invoke "half_by_minus_one" (i32.const 5)) (i32.const -5))
(assert_return (invoke "half_by_seven" (i32.const 0x8000)) (i32.const -1))
(assert_return (invoke "half_by_seven" (i32.const 0x7FFF)) (i32.const 0))
(assert_return (invoke "narrow_and_wide_calls" (i32.const 0x1234)) (i32.const 1408504))
(assert_return (invoke "folded_signed") (i32.const 3))
(assert_return (invoke "constant_less_shifted" (i64.const -1)) (i64.const -23))
(assert_return (invoke "constant_less_shifted" (i64.const 0)) (i64.const 1000))
(assert_return (invoke "constant_less_small" (i64.const -1)) (i64.const 0x0F8900000000))
(assert_return (invoke "signed_of_unsigned_words" (i32.const -1)) (i32.const 0))
(assert_return (invoke "signed_of_unsigned_words" (i32.const 35)) (i32.const 1))
;; A br_table of 3,000 targets: one jump through a table of words, not a
;; chain of compares; an index past them takes the default.
(module
  (func (export "thousands_of_targets") (param i32) (result i32)
    (block (block (block (block
      (br_table 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 3 (local.get 0)))
      (return (i32.const 10)))
      (return (i32.const 11)))
      (return (i32.const 12)))
    (i32.const 13)))
(assert_return (invoke "thousands_of_targets" (i32.const 0)) (i32.const 10))
(assert_return (invoke "thousands_of_targets" (i32.const 2999)) (i32.const 12))
(assert_return (invoke "thousands_of_targets" (i32.const 1000)) (i32.const 11))
(assert_return (invoke "thousands_of_targets" (i32.const 3000)) (i32.const 13))
(assert_return (invoke "thousands_of_targets" (i32.const -1)) (i32.const 13))
(assert_return (invoke "thousands_of_targets" (i32.const 0x10000)) (i32.const 13))
;; A spilled value held in a register past a select's label inside a block,
;; where the other way in left another value in that register (a program
;; of random_wasm.py's, seed 5004).
(module (memory 1)
(func (export "held_past_label") (param $p0 i32) (param $p1 i32) (result i64) (local $l0 i64) (local $c0 i32) (local $c1 i32) (local $c2 i32) (local $d i32) (local $d64 i64) (local.set $p0 (i32.gt_s (i32.ge_u (i32.shl (local.get $p0) (i32.const -147)) (local.get $p1)) (local.get $p0))) (local.set $c0 (i32.const 3)) (block (loop (br_if 1 (i32.eqz (local.get $c0))) (i64.store offset=5 (i32.and (local.get $p1) (i32.const 16368)) (i64.rotr (i64.xor (i64.and (i64.const -237) (i64.const 64)) (local.tee $l0 (i64.const -70))) (i64.load16_s offset=1 (i32.and (i32.or (i32.const 273) (i32.const 1244941)) (i32.const 16368))))) (local.set $c0 (i32.sub (local.get $c0) (i32.const 1))) (br 0))) (local.set $p1 (i32.rotl (i32.rotl (i32.gt_s (local.get $p1) (local.get $p1)) (i64.eqz (local.get $l0))) (i32.add (i32.load16_s offset=5 (i32.and (local.get $p0) (i32.const 16368))) (i32.clz (i32.const -62))))) (i64.div_s (local.get $l0) (select (i64.const 3) (local.tee $d64 (i64.or (i64.or (i64.or (i64.or (local.get $l0) (local.get $l0)) (i64.shr_s (local.get $l0) (i64.const 238))) (i64.extend_i32_s (i32.xor (local.get $p1) (i32.const 19)))) (i64.const 1))) (i64.eq (local.get $d64) (i64.const -1)))))
)
(assert_return (invoke "held_past_label" (i32.const -94) (i32.const 32767)) (i64.const -23))
(assert_return (invoke "held_past_label" (i32.const 2063640443) (i32.const -196)) (i64.const -23))
(assert_return (invoke "held_past_label" (i32.const 3) (i32.const 27724)) (i64.const -23))
;; i32.eqz of a value whose every bit is known (40) but not folded before.
(module
  (func (export "eqz_known_word") (param $p i32) (result i32)
    (i32.eqz (i32.and (i32.or (local.get $p) (i32.const 40)) (i32.const 40)))))
(assert_return (invoke "eqz_known_word" (i32.const 0)) (i32.const 0))
(assert_return (invoke "eqz_known_word" (i32.const -1)) (i32.const 0))
;; A copy stepped by a constant whose carry the high word reads: no LEA
;; (which sets no flags) for the low word.
(module
  (func (export "step_carry") (param $p i32) (result i32)
    (i32.xor (i32.add (local.get $p) (i32.const 0x18000)) (local.get $p))))
(assert_return (invoke "step_carry" (i32.const 0x8000)) (i32.const 163840))
(assert_return (invoke "step_carry" (i32.const 1)) (i32.const 98304))
(assert_return (invoke "step_carry" (i32.const -1)) (i32.const 0xFFFE8000))
