// The mirror balls as a small group hanging at "center" in the world,
// seen through the camera, with the cube environment all round them: the
// balls reflect and refract it, and rays past them show it.
import mirrorballs_trace;

// The environment map's cube and its turn from eye to world directions;
// the latter is the camera's, which world_eye_matrix already holds.
uniform samplerCube environment;
uniform mat3 env_eye_matrix;

// World units per ball-space unit: the group is some 0.15 across, about the
// size of the hologram over the magazine (chosen by eye).
const float group_scale = 0.02;

#pragma KVT stage(vertex)
layout(location=0) in vec4 vertex;
void main()
{
	// Points on the near plane are affine in the corner's coordinates, so
	// the ray towards them can be interpolated.
	vec4 near_point = inverse_projection_matrix*vec4(vertex.xy, -1.0, 1.0);
	out vec3 ray_dir = mat3(world_eye_matrix)*(near_point.xyz/near_point.w);
	out vec3 ray_origin = (world_eye_matrix[3].xyz-center)/group_scale;
	gl_Position = vec4(vertex.xy, 0.0, 1.0);
}

#pragma KVT stage(fragment)
// The cube has a single level, so how much of it a pixel sees changes
// nothing.
vec3 surroundings(vec3 dir, vec3 dir_dx, vec3 dir_dy)
{
	return texture(environment, dir).rgb;
}

void main()
{
	vec3 dir = normalize(ray_dir);
	// The ray towards the near plane is affine in the pixels (see the
	// vertex stage), so its derivatives are exact here, before any path
	// branches off.
	vec3 ray_dx = dFdx(ray_dir);
	vec3 ray_dy = dFdy(ray_dir);
	float len = length(ray_dir);
	frag_color = vec4(trace_balls(ray_origin, dir, (ray_dx-dir*dot(dir, ray_dx))/len, (ray_dy-dir*dot(dir, ray_dy))/len), 1.0);
}
