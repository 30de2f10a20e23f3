namespace kd {}
